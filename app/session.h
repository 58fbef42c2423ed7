// One acquisition session: everything the cores keep between calls — the
// driver's connection and the log's sink, the channel table and the
// modules' programming, the decoding, recording, conversion, live display
// and run control, the table view's state, the oscilloscope, single shot
// and spectrum, and the output generator — held in one object, in one part
// per layer (driver/driver_session.h, config/config_session.h,
// acq/acq_session.h, table/table_session.h, scope/scope_session.h,
// output/output_session.h).
//
// The application and ostrel-record each make one at start and bind it
// (ScopedSession); a test makes its own. The cores reach the bound session
// through their accessors (TheConfig(), TheRun(), TheScope(), ...), which
// BindSession sets, in this one place, for every layer at once; the
// callbacks bound by name reach it the same way.
//
// User-interface thread. A session is bound and unbound only while none of
// its threads (recording writer, output thread) runs.
#pragma once

#include <memory>

#include "acq/acq_session.h"
#include "config/config_session.h"
#include "driver/driver_session.h"
#include "output/output_session.h"
#include "scope/scope_session.h"
#include "table/table_session.h"

namespace ostrel {

class Session {
  public:
    // Every part as at program start: no crate, an empty table, no run, no
    // recording, inert ports, no log sink (the log goes to standard error).
    Session();
    // Lets go of what the parts hold: an open recording is closed (its
    // writing thread ended), the output timer and an open WAV file are
    // discarded, the scope's rings and the single-shot buffer released.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    DriverSession driver;
    ConfigSession config;
    AcqSession acq;
    TableSession table;
    ScopeSession scope;
    OutputSession output;
};

// Binds `session` for every layer (null: none bound).
void BindSession(Session* session);
// The bound session, or null.
Session* BoundSession();

// Makes a session and binds it for as long as it lives; then binds again
// the one that was bound before.
class ScopedSession {
  public:
    ScopedSession();
    ~ScopedSession();
    ScopedSession(const ScopedSession&) = delete;
    ScopedSession& operator=(const ScopedSession&) = delete;
    Session& operator*() { return *session_; }
    Session* operator->() { return session_.get(); }

  private:
    std::unique_ptr<Session> session_;
    Session* previous_;
};

}  // namespace ostrel
