// The output layer's part of a session: the output generator's state. The
// session (app/session.h) owns one and binds it.
#pragma once

#include "output/generator.h"

namespace ostrel {

struct OutputSession {
    OutputState output;
};

// Binds `part` (null: none). Not while the output thread runs.
void BindOutputSession(OutputSession* part);

}  // namespace ostrel
