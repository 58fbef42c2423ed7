/*
 * Points three bound pointers into one session, or nulls them; TheTable() dereferences its pointer
 * unchecked, so bind a session first.
 */
#include "table/table_session.h"

namespace ostrel {

namespace bound {
TableState* table = nullptr;
EditingState* editing = nullptr;
DialogState* dialogs = nullptr;
}  // namespace bound

void BindTableSession(TableSession* part) {
    bound::table = part ? &part->table : nullptr;
    bound::editing = part ? &part->editing : nullptr;
    bound::dialogs = part ? &part->dialogs : nullptr;
}

}  // namespace ostrel
