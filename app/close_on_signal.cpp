// SIGTERM and SIGINT reach the event loop through a pipe (the only thing a
// signal handler may safely do is write to it); the loop then runs the main
// window's close callback.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

#include "app/shell.h"
#include "platform/uirt/uirt.h"
#include "review/panels/review_window.h"
#include "platform/uirt/types.h"

namespace ostrel {

namespace {

int g_signal_pipe[2] = {-1, -1};

extern "C" void OnCloseSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void InstallCloseOnSignal() {
    if (g_signal_pipe[0] >= 0) return;  // once per process
    if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier =
        new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buf[64];
        while (::read(g_signal_pipe[0], buf, sizeof buf) > 0) {
        }
        if (g_app.main_panel > 0) {
            CallQuit(g_app.main_panel, uirt::kEventClose, nullptr, 0, 0);
        } else {  // a review alone
            CloseReviewWindows();
            uirt::QuitEventLoop();
        }
    });
    struct sigaction sa {};
    sa.sa_handler = &OnCloseSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace ostrel
