// The review window: a recording or single-shot file shown as one lane per
// channel (min/max envelopes in the channel's unit over the time in view),
// zoomed and panned with the mouse wheel, drags and keys, with two time
// cursors and each channel's values at them and statistics between them.
//
// A recording without a summary that fits it gets one built first, with a
// progress bar and Cancel; statistics are computed on a thread of their own
// (with a document of its own), so that the window never waits for the
// file.
//
// One window per file opened; several may be open. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ostrel {

// The callbacks the review panel binds against, and the main panel's
// "Review recording…" button (CallReviewRecording).
void RegisterReviewCallbacks();

// Opens a review window for `path` from the resource file beside the
// executable (or `resource_file`), owned by the panel `owner` when it is
// one (kept above it by the window manager). `closed` runs when the window
// has closed. Returns the panel handle (> 0), or 0 when the panel could not be
// loaded (*error says why). A file that cannot be reviewed still opens the
// window, which says why.
int OpenReviewWindow(const std::string& path, int owner = 0, std::function<void()> closed = {},
                     const std::string& resource_file = {}, std::string* error = nullptr);

// The oscilloscope and the spectrum of the bound session are the review's
// own (`ostrel --review`: no crate shares them): the windows then offer
// Scope and Spectrum, which play a stretch into them. Off by default.
void SetReviewInstruments(bool available);

// Closes every review window (shutdown).
void CloseReviewWindows();

// The panels of the open review windows.
std::vector<int> ReviewPanels();

// What a window shows, for tests and the screenshot tools.
struct ReviewWindowState {
    bool loaded = false;           // a document is open
    bool busy = false;             // a summary being built or statistics computed
    double t0 = 0, t1 = 0;         // the view
    std::vector<std::string> lanes;  // the channels shown, top to bottom
    std::vector<int> plots;          // each lane's plot on the graph (0: nothing to draw)
    std::string message;
    bool trigger_mark = false;     // a triggered recording's crossing marked
    double trigger_time = 0;       // where
    bool playing = false;          // a stretch being played into the scope and spectrum
    double played_to = 0;          // how far
};
ReviewWindowState ReviewState(int panel);

// Main panel button: chooses a file and reviews it in a program of its own,
// `ostrel --review FILE` beside this one, so that the review has its own
// oscilloscope and spectrum and never touches the run's (nor the run the
// review's reading).
int CallReviewRecording(int panel, int control, int event, void* callback_data, int event_data1,
                        int event_data2);

// {<exe_dir>/ostrel, "--review", path}: the program the button starts.
std::vector<std::string> ReviewCommandLine(const std::string& exe_dir, const std::string& path);

// Starts the reviewing program (tests put their own; an empty function
// puts the real one back): the argument vector; false with *error when it
// could not start.
using ReviewLauncher = std::function<bool(const std::vector<std::string>&, std::string* error)>;
void SetReviewLauncher(ReviewLauncher launcher);

}  // namespace ostrel
