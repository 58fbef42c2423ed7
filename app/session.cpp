#include "app/session.h"

#include <cstring>

namespace ostrel {

namespace {

Session* g_bound = nullptr;  // the binding itself; the state is the session's

// Runs `f` with `s` bound, then binds again what was bound before.
template <class F>
void WithBound(Session* s, F f) {
    Session* before = g_bound;
    BindSession(s);
    f();
    BindSession(before == s ? nullptr : before);
}

}  // namespace

Session::Session() {
    WithBound(this, [] {
        std::memset(static_cast<void*>(&TheConfig()), 0, sizeof(ConfigState));
        ResetTableState();
        ResetProgrammingState();
        ResetRunControlState();
        ResetStreamState();
        ResetRecordingState();
        ResetLiveDisplayState();
        ResetDialogState();
        ResetEditingState();
        ResetScopeState();
        ResetOutputState();
    });
}

Session::~Session() {
    Session* before = g_bound;
    BindSession(this);
    ResetRecordingState();
    if (OutputTimerExists()) DiscardOutputTimer();
    ResetOutputState();
    ResetScopeState();
    BindSession(before == this ? nullptr : before);
}

void BindSession(Session* s) {
    g_bound = s;
    BindDriverSession(s ? &s->driver : nullptr);
    BindConfigSession(s ? &s->config : nullptr);
    BindAcqSession(s ? &s->acq : nullptr);
    BindTableSession(s ? &s->table : nullptr);
    BindScopeSession(s ? &s->scope : nullptr);
    BindOutputSession(s ? &s->output : nullptr);
}

Session* BoundSession() {
    return g_bound;
}

ScopedSession::ScopedSession() : session_(std::make_unique<Session>()), previous_(g_bound) {
    BindSession(session_.get());
}

ScopedSession::~ScopedSession() {
    session_.reset();  // binds itself while it lets go, then what was bound
    BindSession(previous_);
}

}  // namespace ostrel
