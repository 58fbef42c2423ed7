// Every test program's session: made and bound before main runs, so that
// each test finds the cores as at program start. A test that wants a fresh
// one of its own makes an ostrel::ScopedSession. The session is never
// destroyed: test programs end with their threads stopped, and nothing
// after main may reach a part whose owner has gone.
#include "app/session.h"

namespace {

const bool g_session_bound = [] {
    ostrel::BindSession(new ostrel::Session);
    return true;
}();

}  // namespace
