// The message log and the driver error report. Lines go to the log sink
// that start-up installs (the main panel's log box); before that, and when
// none is installed, to standard error.
#pragma once

#include <string_view>

namespace ostrel {

struct LogSink {
    void (*append)(std::string_view line) = nullptr;  // adds a last line to the log box
    void (*show)() = nullptr;                          // makes the log box visible
    // Called after `append` for a line that reports a failure (LogFailure,
    // CheckErr), so that it can be shown where the user looks; may be null.
    void (*failure)(std::string_view line) = nullptr;
};

void InstallLogSink(const LogSink& sink);

// Formats like printf into a 512-byte line (longer text is cut, never
// overflows) and appends it to the log. Does not change the log's visibility.
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As LogMessage, for a line that reports a failure: the sink's `failure`
// entry sees it too. (A line that begins with "ERROR" or "WARNING" is a
// failure wherever it comes from.)
void LogFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// When a crate is attached and the driver has a last error text, makes the
// log visible and appends the text. Call it after every driver call whose
// failure matters; it does not look at that call's result.
void CheckErr();

}  // namespace ostrel
