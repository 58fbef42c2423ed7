#include "driver/report.h"

#include <cstdarg>
#include <cstdio>

#include "driver/driver_state.h"

namespace ostrel {

DriverState g_driver{};

namespace {
LogSink g_sink{};

void Append(std::string_view line, bool failure = false) {
    if (g_sink.append) {
        g_sink.append(line);
        if (failure && g_sink.failure) g_sink.failure(line);
    } else {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}
}  // namespace

void InstallLogSink(const LogSink& sink) { g_sink = sink; }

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
    if (g_driver.driver_handle == 0) return;
    char text[TVK_ERROR_TEXT_MAX] = {};
    if (TVK_GetLastError(g_driver.driver_handle, text, sizeof text) == 0) return;
    if (g_sink.show) g_sink.show();
    Append(text, true);
}

}  // namespace ostrel
