// The table layer's part of a session: the table view's state, the
// editing state and the module dialogs' state. The session
// (app/session.h) owns one and binds it.
#pragma once

#include "table/module_dialogs.h"
#include "table/table_interaction.h"
#include "table/table_state.h"

namespace ostrel {

struct TableSession {
    TableState table{};
    EditingState editing{};
    DialogState dialogs{};
};

// Binds `part` (null: none).
void BindTableSession(TableSession* part);

}  // namespace ostrel
