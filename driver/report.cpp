/*
 * Turns printf-style messages into single lines and hands them to the bound session's log sink, or
 * to standard error when no append callback is set. Failure lines go to the sink's failure
 * callback as well, after append.
 */
#include "driver/report.h"

#include <cstdarg>
#include <cstdio>

#include "driver/driver_session.h"
#include "driver/driver_state.h"

namespace ostrel {

namespace {

void Append(std::string_view line, bool failure = false) {
    const LogSink* sink = bound::log;
    if (sink != nullptr && sink->append) {
        sink->append(line);
        if (failure && sink->failure) sink->failure(line);
    } else {
        // The view need not end in a zero byte, so its length is passed as the precision.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}
}  // namespace

void InstallLogSink(const LogSink& sink) {
    // The callbacks are copied into the bound session, so the caller's sink need not outlive the
    // call.
    if (bound::log != nullptr) *bound::log = sink;
}

namespace {

// One line of at most 511 characters (longer text is cut), then appended.
void AppendFormatted(bool failure, const char* format, va_list args) {
    char line[512];
    if (std::vsnprintf(line, sizeof line, format, args) < 0) return;
    Append(line, failure);
}

}  // namespace

void LogMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatted(false, format, args);
    va_end(args);
}

void LogFailure(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatted(true, format, args);
    va_end(args);
}

void CheckErr() {
    if (TheDriver().driver_handle == 0) return;
    char text[TVK_ERROR_TEXT_MAX] = {};
    if (TVK_GetLastError(TheDriver().driver_handle, text, sizeof text) == 0) return;
    if (bound::log != nullptr && bound::log->show) bound::log->show();
    Append(text, true);
}

}  // namespace ostrel
