/*
 * Shows a recorded or captured file in a window: channels drawn as stacked lanes, with cursors,
 * zooming, statistics, export and playback into the scope and the spectrum. Free callback
 * functions look the window up by panel number in one map and pass the event on; the handlers
 * change the view and call Redraw, which rebuilds the graph from it. Slow work runs on a Job's
 * thread, one job at a time, and the panel's timer polls it, collects the results and starts
 * statistics that are due. Worker threads touch just their Job, copied values and files they
 * opened themselves, and leave the controls alone.
 */
#include "review/panels/review_window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "acq/recording_summary.h"
#include "export/csv_export.h"
#include "export/hdf5_export.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "acq/run_control.h"
#include "acq/triggered_recording.h"
#include "config/scope_port.h"
#include "driver/report.h"
#include "review/review_document.h"
#include "review/review_player.h"
#include "scope/fft_view.h"
#include "scope/osc_port.h"
#include "scope/scope.h"
#include "scope/single_shot.h"
#include "review/review_view.h"
#include "ui/panels.h"

namespace ostrel {

namespace {

// Lane colours, light on the graph's dark ground; lane k takes k mod 8.
constexpr int kLaneColours[] = {0xF0E040, 0x40D0F0, 0xF070D0, 0x60E060,
                                0xF09040, 0xA0A0FF, 0xFF6060, 0xE0E0E0};
// These indices address the graph's cursors directly, so with the trigger mark the graph control
// has to be set up with at least five of them.
constexpr int kCursorA = 1, kCursorB = 2, kSelectFrom = 3, kSelectTo = 4;  // the graph counts from 1
constexpr int kTriggerMark = 5;  // a triggered recording's crossing
constexpr int kTriggerColour = 0xFF4040;
constexpr int kCursorAColour = 0xFFFF00, kCursorBColour = 0x00FFFF, kSelectColour = 0xFFFFFF;
// Lanes shown when a file opens: the first channels, as many as read well.
constexpr std::size_t kFirstLanes = 8;

// Work that runs on a thread of its own while the window goes on: the
// summary built, or statistics computed. The timer looks at it.
struct Job {
    // Decides how FinishJob reads the results, and whether OnExport may push the job aside:
    // statistics give way, a summary or another export does not.
    enum Kind { kSummary, kStats, kExport } kind = kStats;
    std::thread thread;
    // Set by the window's thread and read by the worker, which stops when it next looks; setting
    // it does not wait.
    std::atomic<bool> cancel{false};
    // Stored last by the worker. Once the timer has read true, the plain result fields below are
    // complete and can be read without a lock.
    std::atomic<bool> done{false};
    // A fraction from 0 to 1, shown as percent: 0.25 puts the progress bar at 25.
    std::atomic<double> progress{0.0};
    // Results, read once done.
    SummaryBuildResult built;
    // Indexed by channel of the document, hidden channels included, not by lane.
    std::vector<StretchStats> stats;
    // Channel values at cursors A and B; left empty when that cursor was not set as the job began.
    std::vector<double> at_a, at_b;
    std::string error;
    // The stretch in seconds, ordered t0 <= t1 and fixed at the start, so messages name what was
    // computed even if the view has moved since.
    double t0 = 0, t1 = 0;
    std::string out_path;  // an export's file
    double started = 0;    // uirt::Timer() when it began
    bool shown = false;    // statistics: said busy
    std::size_t exported = 0;  // channels
    // Destroying a job asks it to stop and then waits for its thread. The wait blocks the caller
    // until the worker notices the flag, but it is what makes the raw Job pointer held by the
    // thread valid for the thread's whole life.
    ~Job() {
        cancel = true;
        if (thread.joinable()) thread.join();
    }
};

// One review window: the open document, the part of it in view and the work under way. The
// document stays null while a summary is being built and after a failed open, so the handlers that
// need it return early on null.
class ReviewWindow {
  public:
    ReviewWindow(int panel, std::string path, std::function<void()> closed)
        : panel_(panel), path_(std::move(path)), closed_(std::move(closed)) {}

    void Start();
    void Close();
    // Hands the callback over so that CloseWindow can run it after the window has been destroyed.
    std::function<void()> TakeClosed() { return std::move(closed_); }
    ReviewWindowState State() const;

    void OnGraph(int event, int data1, int data2);
    void OnKey(int key);
    void OnLaneMark(int index, bool marked);
    void OnPan();
    void OnZoom(int control);
    // Redraw reads the state of the fit box itself, so a change of the box needs nothing more than
    // a redraw.
    void OnFit() { Redraw(); }
    // Raises the flag and returns; the timer later finds the job done, and FinishJob says what
    // became of it.
    void OnCancel() {
        if (job_) job_->cancel = true;
    }
    void OnTimer(int elapsed_ms);
    void OnExport(bool hdf5);
    void OnInstrument(bool spectrum);

  private:
    void OpenDocument(const std::string& note);
    void StartStats();
    void FinishJob();
    void Redraw();
    void ShowCursors();
    void ShowStats();
    void Message(const std::string& text) {
        message_ = text;
        uirt::SetValue(panel_, ui::REVIEW_MESSAGE, text);
    }
    double TimeAtX(int panel_x) const;
    double Resolution() const;
    void SetBusy(bool busy, const std::string& what);

    int panel_;
    std::string path_;
    std::function<void()> closed_;
    std::unique_ptr<ReviewDocument> doc_;
    // Opened by the first statistics run and kept for later ones. The worker reaches it through a
    // pointer to this member, so it has to be declared before job_: members are destroyed in
    // reverse order, and the thread is joined before this document goes.
    std::unique_ptr<ReviewDocument> worker_doc_;  // the statistics thread's own
    ReviewView view_;
    std::vector<bool> shown_;           // per channel
    std::vector<LaneScale> scales_;     // per channel, over the whole file
    // Grows to the largest number of lanes drawn so far; Redraw reuses the labels and hides the
    // surplus instead of discarding it.
    std::vector<int> lane_labels_;      // label controls, one per lane drawn
    // Channel indices, rebuilt by each Redraw from shown_. Export, playback and State read this
    // list, so they follow what was last drawn.
    std::vector<std::size_t> lanes_;    // channels drawn, top to bottom
    // Kept parallel to lanes_ by the placeholder 0 for a lane without points.
    std::vector<int> plots_;            // their plots (0: none)
    std::unique_ptr<Job> job_;
    // Statistics are wanted for the present view or cursors. Set while a statistics job runs, it
    // marks that job as out of date: the next tick cancels it and a new run follows once it has
    // ended.
    bool stats_due_ = false;
    // Drag state.
    bool dragging_ = false;
    bool selecting_ = false;
    // Mouse x in panel pixels at the start of the drag. Together with drag_t0_, the view's start
    // at that moment, it lets each move be computed from the beginning of the drag.
    int drag_x_ = 0;
    double drag_t0_ = 0;
    // Time under the mouse when the drag began, one edge of a Shift selection.
    double drag_from_ = 0;
    // Results shown in the table.
    std::vector<StretchStats> stats_;
    // Cursor values of the last finished statistics, by channel; they can lag behind the cursors
    // until the next run ends.
    std::vector<double> at_a_, at_b_;
    double stats_t0_ = 0, stats_t1_ = 0;
    // The stretch played into the scope and the spectrum.
    std::unique_ptr<ReviewPlayer> player_;
    // Empty when ReadTriggerSidecar finds nothing for the file; the trigger cursor is then
    // transparent.
    std::optional<TriggerSidecar> trigger_;  // a triggered recording's crossing
    void Play(int elapsed_ms);
    std::string message_;
};

// Read when a document opens, to show or hide the Scope and Spectrum buttons, and again when one
// is pressed. Set it before opening windows: changing it does not update the buttons of a window
// already open.
bool g_instruments = false;

// Owns the open windows, keyed by panel number. A function-local static is built on first use, so
// it does not depend on the order in which files initialise their globals.
std::map<int, std::unique_ptr<ReviewWindow>>& Windows() {
    static std::map<int, std::unique_ptr<ReviewWindow>> windows;
    return windows;
}

// Gives null for a panel that has no window, which the callbacks test for, so an event for a panel
// already closed does nothing.
ReviewWindow* Find(int panel) {
    auto it = Windows().find(panel);
    return it == Windows().end() ? nullptr : it->second.get();
}

// "/data/run7.bin" gives "run7.bin"; a path without a slash comes back whole.
std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Leaving the busy state hides the bar and the Cancel button but leaves the message as it is, for
// the caller to replace. The timer stays on when statistics are due, since the tick is what starts
// them.
void ReviewWindow::SetBusy(bool busy, const std::string& what) {
    uirt::SetVisible(panel_, ui::REVIEW_PROGRESS, busy);
    uirt::SetVisible(panel_, ui::REVIEW_CANCEL, busy);
    uirt::SetTimerEnabled(panel_, ui::REVIEW_TIMER, busy || stats_due_);
    if (busy) {
        uirt::SetValue(panel_, ui::REVIEW_PROGRESS, 0);
        if (!what.empty()) Message(what);
    }
}

// Opens the document at once if no summary has to be built. Otherwise the build runs first on a
// thread, and FinishJob opens the document whatever its outcome, cancelled and failed builds
// included.
void ReviewWindow::Start() {
    uirt::SetPanelTitle(panel_, "Review: " + BaseName(path_));
    uirt::SetValue(panel_, ui::REVIEW_FILE_INFO, path_);
    uirt::SetValue(panel_, ui::REVIEW_CURSOR_TEXT, "");
    const ReviewPreparation prep = ReviewDocument::Prepare(path_);
    if (!prep.build_summary) {
        OpenDocument("");
        return;
    }
    job_ = std::make_unique<Job>();
    job_->kind = Job::kSummary;
    // The thread gets the bare pointer and a copy of the path. The pointer stays good because the
    // job's destructor joins the thread before the memory is released.
    Job* job = job_.get();
    const std::string path = path_;
    job->thread = std::thread([job, path] {
        SummaryBuildOptions options;
        options.progress = [job](double f) { job->progress = f; };
        options.cancel = &job->cancel;
        job->built = BuildRecordingSummary(path, options);
        job->done = true;
    });
    SetBusy(true, "Building the recording's summary (" + prep.reason +
                      "), once, so that it draws at once from now on…");
}

// Fills the window from the file: texts, channel list, table rows, lane scales, then the first
// drawing. The note carries the outcome of a summary build and is empty without one. If the file
// cannot be opened, doc_ stays null and the message tells why.
void ReviewWindow::OpenDocument(const std::string& note) {
    std::string error;
    doc_ = ReviewDocument::Open(path_, &error);
    if (doc_ == nullptr) {
        Message("Cannot review this file: " + error);
        uirt::DeleteAllPlots(panel_, ui::REVIEW_GRAPH);
        return;
    }
    const auto& channels = doc_->channels();
    double fastest = 0;
    for (const ReviewChannel& c : channels) fastest = std::max(fastest, c.rate);
    // The second argument is eight sample periods of the fastest channel: 8 ms at 1000 samples per
    // second, or 1 ms if no channel has a rate.
    view_.Reset(doc_->duration(), fastest > 0 ? 8.0 / fastest : 1e-3);

    trigger_ = ReadTriggerSidecar(path_);
    char info[640];
    std::string trigger_text;
    if (trigger_)
        trigger_text = " · triggered: " + trigger_->channel + " " + trigger_->edge + " through " +
                       ReviewValueText(trigger_->level) + " at " +
                       ReviewTimeText(trigger_->crossing_time, Resolution());
    // snprintf bounds the text to the buffer, so a very long path shortens what follows it. The
    // trigger text stands last and is the first to go.
    std::snprintf(info, sizeof info, "%s\n%s %s · %s · %zu channel%s%s", path_.c_str(),
                  doc_->kind() == SampleFileKind::kRecording ? "Recorded" : "Captured",
                  StartText(doc_->head()).c_str(),
                  ReviewTimeText(doc_->duration(), Resolution()).c_str(), channels.size(),
                  channels.size() == 1 ? "" : "s", trigger_text.c_str());
    uirt::SetValue(panel_, ui::REVIEW_FILE_INFO, info);

    uirt::SetVisible(panel_, ui::REVIEW_SCOPE, g_instruments);
    uirt::SetVisible(panel_, ui::REVIEW_SPECTRUM, g_instruments);
    if (g_instruments) ReviewChannelTable(*doc_, TheConfig());

    // Sized before the items are added. The code relies on list item i being channel i: OnLaneMark
    // uses the item's index directly as the channel's, so the list must keep the file's order.
    shown_.assign(channels.size(), false);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const ReviewChannel& c = channels[i];
        uirt::InsertItem(panel_, ui::REVIEW_LANE_TREE, -1, c.name + "  " + c.unit,
                         static_cast<double>(i));
        const int item = static_cast<int>(i);
        uirt::SetMarkType(panel_, ui::REVIEW_LANE_TREE, item, uirt::MarkType::kCheckBox);
        shown_[i] = i < kFirstLanes;
        uirt::SetMarked(panel_, ui::REVIEW_LANE_TREE, item, shown_[i]);
    }

    // The table: a header row, then one row per channel.
    static const char* const kHeads[] = {"Channel", "Unit", "At A", "At B", "Mean",
                                         "Min",     "Max",  "RMS",  "Peak-to-peak", "Samples"};
    // Table cells are addressed as column, row, both counted from 1, hence col + 1 and the header
    // in row 1.
    for (int col = 0; col < 10; ++col)
        uirt::SetCellText(panel_, ui::REVIEW_STATS, {col + 1, 1}, kHeads[col]);
    if (!channels.empty())
        uirt::InsertRows(panel_, ui::REVIEW_STATS, 2, static_cast<int>(channels.size()));
    for (std::size_t i = 0; i < channels.size(); ++i) {
        // Channel 0 sits in row 2, below the header. ShowStats uses the same offset, so the two
        // must change together.
        const int row = static_cast<int>(i) + 2;
        uirt::SetCellText(panel_, ui::REVIEW_STATS, {1, row}, channels[i].name);
        uirt::SetCellText(panel_, ui::REVIEW_STATS, {2, row}, channels[i].unit);
    }

    // Each lane spans its channel's values over the whole file.
    const uirt::Rect area = uirt::PlotArea(panel_, ui::REVIEW_GRAPH);
    std::string why;
    const std::vector<Envelope> whole =
        doc_->Envelopes(0.0, view_.t1(), std::max(16, area.width), &why);
    // Every channel starts with a default scale, kept where ScaleOf finds nothing to measure or
    // the envelopes could not be read, so Redraw can index scales_ by channel without a check.
    scales_.assign(channels.size(), LaneScale{});
    for (std::size_t i = 0; i < whole.size() && i < scales_.size(); ++i)
        if (auto s = ScaleOf(whole[i])) scales_[i] = *s;

    // Joins whichever remarks apply, with a blank between them. The message is set before Redraw,
    // so that a remark made there, such as the file having changed, replaces it and stays in
    // sight.
    std::string text = note;
    if (!doc_->note().empty()) text += (text.empty() ? "" : " ") + doc_->note();
    if (!why.empty()) text += (text.empty() ? "" : " ") + ("Drawing failed: " + why);
    if (channels.empty()) text += (text.empty() ? "" : " ") + std::string("The file holds no samples.");
    Message(text);
    Redraw();
    // Starts the first statistics from the next tick, not from here, so the window is drawn before
    // the file is read for them.
    stats_due_ = true;
    uirt::SetTimerEnabled(panel_, ui::REVIEW_TIMER, true);
}

// The sample period of the fastest channel, passed on wherever a time is written as text: 10000
// samples per second give 0.0001 s. Without a document or a rate it is 1 ms.
double ReviewWindow::Resolution() const {
    double fastest = 0;
    if (doc_)
        for (const ReviewChannel& c : doc_->channels()) fastest = std::max(fastest, c.rate);
    return fastest > 0 ? 1.0 / fastest : 1e-3;
}

// Turns a mouse x in panel pixels into a time in view. The first and last pixel columns stand for
// the two ends, hence width - 1: with left 100 and width 801, x 500 gives 400 / 800, the middle.
// Clamping makes a drag beyond the plot yield the edge of the view.
double ReviewWindow::TimeAtX(int panel_x) const {
    const uirt::Rect area = uirt::PlotArea(panel_, ui::REVIEW_GRAPH);
    const double f = area.width > 1 ? static_cast<double>(panel_x - area.left) / (area.width - 1) : 0.5;
    return view_.TimeAt(std::clamp(f, 0.0, 1.0));
}

// Rebuilds plots, labels, slider and texts from view_, shown_ and the fit box; nothing is updated
// piecemeal. Handlers that move the view or tick a channel end here. It does nothing before a
// document is open.
void ReviewWindow::Redraw() {
    if (!doc_) return;
    const auto& channels = doc_->channels();
    lanes_.clear();
    for (std::size_t i = 0; i < channels.size(); ++i)
        if (shown_[i]) lanes_.push_back(i);
    const int n = static_cast<int>(lanes_.size());
    uirt::DeleteAllPlots(panel_, ui::REVIEW_GRAPH);
    plots_.clear();
    uirt::SetAxisRange(panel_, ui::REVIEW_GRAPH, uirt::Axis::kX, view_.t0(), view_.t1());
    // Each lane is one unit high, so n lanes fill 0 to n with a grid line between neighbours. The
    // lower bound of 1 keeps the range from collapsing when no channel is ticked.
    uirt::SetAxisRange(panel_, ui::REVIEW_GRAPH, uirt::Axis::kY, 0.0, std::max(1, n));
    uirt::SetDivisions(panel_, ui::REVIEW_GRAPH, uirt::Axis::kY, std::max(1, n));
    const uirt::Rect area = uirt::PlotArea(panel_, ui::REVIEW_GRAPH);

    std::string why;
    std::vector<Envelope> env;
    // The envelopes come back by channel, hence env[ch] below and not env[lane]. At least 16
    // columns are asked for, even when the plot area is narrower.
    if (n > 0) env = doc_->Envelopes(view_.t0(), view_.t1(), std::max(16, area.width), &why);
    const bool fit = uirt::GetInt(panel_, ui::REVIEW_FIT) != 0;
    for (int lane = 0; lane < n && !env.empty(); ++lane) {
        const std::size_t ch = lanes_[static_cast<std::size_t>(lane)];
        LaneScale scale = scales_[ch];
        // Fitting scales the lane to what is in view; if ScaleOf finds nothing there, the scale
        // over the whole file stays.
        if (fit)
            if (auto s = ScaleOf(env[ch])) scale = *s;
        const LanePoints pts = EnvelopeLane(env[ch], view_.t0(), view_.t1(), lane, n, scale);
        plots_.push_back(pts.x.empty() ? 0
                                       : uirt::PlotXY(panel_, ui::REVIEW_GRAPH, pts.x, pts.y,
                                                      kLaneColours[static_cast<std::size_t>(lane) % 8]));
        // The lane's label beside it: name and unit, and its span when
        // the lane is tall enough.
        while (lane_labels_.size() <= static_cast<std::size_t>(lane)) {
            const int id = uirt::DuplicateCtrl(panel_, ui::REVIEW_LANE_LABEL, panel_, std::nullopt,
                                               {0, 0});
            // If no label can be made, the test after this loop ends the drawing of lanes as well,
            // so that lane_labels_ is not indexed past its end.
            if (id <= 0) break;
            lane_labels_.push_back(id);
        }
        if (lane_labels_.size() <= static_cast<std::size_t>(lane)) break;
        const int label = lane_labels_[static_cast<std::size_t>(lane)];
        const double h = static_cast<double>(area.height) / n;
        const int top = area.top + static_cast<int>(lane * h);
        // The hidden prototype gives the left edge and width of its copies; top and height come
        // from the lane.
        const uirt::Rect proto = uirt::CtrlGeometry(panel_, ui::REVIEW_LANE_LABEL);
        uirt::MoveCtrl(panel_, label, {proto.left, top});
        uirt::ResizeCtrl(panel_, label, proto.width, std::max(14, static_cast<int>(h)));
        const ReviewChannel& c = channels[ch];
        std::string text = c.name + " (" + c.unit + ")";
        // 44 pixels are taken as room for three lines: the scale's top, the name, the scale's
        // bottom. A plot 400 pixels high with 8 lanes gives 50 and shows the span; with 10 lanes
        // it gives 40 and shows just the name.
        if (h >= 44)
            text = ReviewValueText(scale.hi) + "\n" + text + "\n" + ReviewValueText(scale.lo);
        uirt::SetValue(panel_, label, text);
        uirt::SetTextColor(panel_, label, 0x202020);
        uirt::SetVisible(panel_, label, true);
    }
    // Labels left over from a drawing with more lanes are hidden and kept for reuse.
    for (std::size_t k = static_cast<std::size_t>(n); k < lane_labels_.size(); ++k)
        uirt::SetVisible(panel_, lane_labels_[k], false);

    // Where the view lies, in words and on the slider.
    const double room = view_.duration() - view_.span();
    // The slider runs from 0 to 1000 over the room the view can move in, not over the whole
    // duration. With 100 s in the file, 20 s in view and a start at 40 s, the room is 80 s and the
    // slider stands at 500. OnPan does the reverse.
    uirt::SetValue(panel_, ui::REVIEW_PAN,
                   room > 0 ? static_cast<int>(std::lround(1000.0 * view_.t0() / room)) : 0);
    uirt::SetDimmed(panel_, ui::REVIEW_PAN, room <= 0);
    double fastest = 0;
    for (std::size_t ch : lanes_) fastest = std::max(fastest, channels[ch].rate);
    // Uses the fastest lane shown: 10 s in view at 1000 samples per second over 800 pixels are
    // 12.5 samples per pixel.
    const double per_column = area.width > 0 ? view_.span() * fastest / area.width : 0;
    char text[256];
    std::snprintf(text, sizeof text, "View %s … %s  (%s of %s)  ·  %s samples per pixel",
                  ReviewTimeText(view_.t0(), Resolution()).c_str(),
                  ReviewTimeText(view_.t1(), Resolution()).c_str(),
                  ReviewTimeText(view_.span(), Resolution()).c_str(),
                  ReviewTimeText(view_.duration(), Resolution()).c_str(),
                  ReviewValueText(per_column).c_str());
    uirt::SetValue(panel_, ui::REVIEW_VIEW_TEXT, text);
    if (n == 0) Message("Tick a channel on the left to show its lane.");
    else if (!why.empty()) Message("Drawing failed: " + why);
    // Asked on each drawing and last of the messages, so it takes the place of the ones above.
    if (const std::string changed = doc_->Changed(); !changed.empty())
        Message("Note: " + changed + "; the window shows it as it was when opened (open it "
                "again to see the rest).");
    ShowCursors();
    // Statistics follow the view while the cursors do not mark a stretch.
    if (!(view_.cursor_a && view_.cursor_b)) {
        // The view may just have moved, which makes the statistics of the old one stale. With both
        // cursors set the stretch is theirs and does not depend on the view, so they are not
        // computed again.
        stats_due_ = true;
        uirt::SetTimerEnabled(panel_, ui::REVIEW_TIMER, true);
    }
}

// An unset cursor is made transparent instead of being removed, which keeps the indices fixed.
// Just the time matters in a position; 0.5 is a height inside the y range, whose top is at least
// 1.
void ReviewWindow::ShowCursors() {
    const double y = 0.5;
    uirt::SetCursorColor(panel_, ui::REVIEW_GRAPH, kCursorA,
                         view_.cursor_a ? kCursorAColour : uirt::kTransparent);
    uirt::SetCursorColor(panel_, ui::REVIEW_GRAPH, kCursorB,
                         view_.cursor_b ? kCursorBColour : uirt::kTransparent);
    if (view_.cursor_a) uirt::SetCursorPosition(panel_, ui::REVIEW_GRAPH, kCursorA, {*view_.cursor_a, y});
    if (view_.cursor_b) uirt::SetCursorPosition(panel_, ui::REVIEW_GRAPH, kCursorB, {*view_.cursor_b, y});
    uirt::SetCursorColor(panel_, ui::REVIEW_GRAPH, kTriggerMark,
                         trigger_ ? kTriggerColour : uirt::kTransparent);
    if (trigger_)
        uirt::SetCursorPosition(panel_, ui::REVIEW_GRAPH, kTriggerMark, {trigger_->crossing_time, y});
    uirt::SetValue(panel_, ui::REVIEW_CURSOR_TEXT, CursorText(view_, Resolution()));
}

// If another job is running it returns with stats_due_ still set, so a later tick tries again.
void ReviewWindow::StartStats() {
    if (!doc_ || job_) return;
    // Cleared before the thread starts, so that a flag raised from now on means the run has been
    // overtaken.
    stats_due_ = false;
    job_ = std::make_unique<Job>();
    Job* job = job_.get();
    job->kind = Job::kStats;
    job->started = uirt::Timer();
    // Cursor B may lie before A, hence the min and max. With one cursor or none the stretch is the
    // view.
    if (view_.cursor_a && view_.cursor_b) {
        job->t0 = std::min(*view_.cursor_a, *view_.cursor_b);
        job->t1 = std::max(*view_.cursor_a, *view_.cursor_b);
    } else {
        job->t0 = view_.t0();
        job->t1 = view_.t1();
    }
    // Copies for the thread: the window's thread may move the cursors while the statistics are
    // read.
    const std::optional<double> a = view_.cursor_a, b = view_.cursor_b;
    const std::string path = path_;
    // The address of the member, not of the document, since the worker may have to open it first.
    // One job at a time means a single thread uses it at once; a failed open leaves it null and
    // the next run tries again.
    std::unique_ptr<ReviewDocument>* doc = &worker_doc_;
    job->thread = std::thread([job, a, b, path, doc] {
        if (*doc == nullptr) *doc = ReviewDocument::Open(path, &job->error);
        if (*doc != nullptr) {
            job->stats = (*doc)->Statistics(job->t0, job->t1, &job->error, &job->cancel);
            // The flag is looked at again between the steps, so a cancelled run does not go on to
            // read the cursor values.
            if (a && !job->cancel) job->at_a = (*doc)->ValuesAt(*a, &job->error);
            if (b && !job->cancel) job->at_b = (*doc)->ValuesAt(*b, &job->error);
        }
        job->done = true;
    });
    uirt::SetTimerEnabled(panel_, ui::REVIEW_TIMER, true);
}

// The shown channels between the cursors (or in the view), as ostrel-dump
// writes them, on the job's thread; the file appears only when whole.
void ReviewWindow::OnExport(bool hdf5) {
    if (!doc_ || lanes_.empty()) {
        Message(doc_ ? "Tick a channel to export it." : "Nothing to export.");
        return;
    }
    // Checked before the file dialog, so the user is not asked for a name in vain. Running
    // statistics do not stand in the way, as they can be repeated.
    if (job_ && job_->kind != Job::kStats) {
        Message("Wait for the work under way to finish, or cancel it.");
        return;
    }
    uirt::FileSelectRequest request;
    request.title = hdf5 ? "Export the stretch as HDF5" : "Export the stretch as CSV";
    const std::string base = BaseName(path_);
    // "run7.bin" gives "run7", to which the export's ending is added. A name that is just ".bin"
    // is left whole, so the stem is not empty.
    const std::string stem = base.size() > 4 && base.ends_with(".bin") ? base.substr(0, base.size() - 4) : base;
    const auto slash = path_.find_last_of('/');
    request.default_dir = slash == std::string::npos ? "." : path_.substr(0, slash);
    request.default_spec = stem + (hdf5 ? ".h5" : ".csv");
    request.type_list = hdf5 ? "*.h5" : "*.csv";
    std::string out;
    // Leaves before anything is touched: giving up in the dialog does not disturb statistics under
    // way.
    if (uirt::FileSavePopup(request, out) != uirt::kFileSelectNew) return;
    job_.reset();  // statistics under way give way (cancelled and joined)
    // Asks for the statistics again once the export has ended, as those just dropped may not have
    // been finished.
    stats_due_ = true;
    job_ = std::make_unique<Job>();
    Job* job = job_.get();
    job->kind = Job::kExport;
    job->out_path = out;
    ExportSelection selection;
    // The exporters get the channels' logical numbers, not their indices in the document.
    for (std::size_t ch : lanes_) selection.channels.push_back(doc_->channels()[ch].logical);
    if (view_.cursor_a && view_.cursor_b) {
        selection.from = std::min(*view_.cursor_a, *view_.cursor_b);
        selection.to = std::max(*view_.cursor_a, *view_.cursor_b);
    } else {
        selection.from = view_.t0();
        selection.to = view_.t1();
    }
    job->t0 = selection.from;
    job->t1 = selection.to;
    job->exported = selection.channels.size();
    const SampleFileKind kind = doc_->kind();
    const std::string path = path_;
    // The selection is moved into the thread as a copy and completed there with the progress
    // function, which is why the lambda is mutable.
    job->thread = std::thread([job, selection, kind, path, hdf5]() mutable {
        // Does two things on each call: stores the fraction for the progress bar and, by returning
        // false, tells the exporter to stop after Cancel or when the window closes.
        selection.progress = [job](double f) {
            job->progress = f;
            return !job->cancel.load();
        };
        // The file is opened afresh for this thread, so drawing through doc_ can go on meanwhile.
        OpenedSampleFile opened = OpenSampleFile(path, kind);
        if (opened.file == nullptr) {
            job->error = opened.error;
        } else if (hdf5) {
            Hdf5Options options;
            options.selection = selection;
            options.source_name = BaseName(path);
            options.program_version = "ostrel review";
            job->error = ExportHdf5(*opened.file, job->out_path, options);
        } else {
            job->error = ExportCsvFile(*opened.file, 0.0, job->out_path, selection);
        }
        job->done = true;
    });
    SetBusy(true, "Exporting to " + out + "…");
}

// One tick in a fixed order: play, cancel overtaken statistics, show progress, collect a finished
// job, then start what is due. Collecting comes before starting because StartStats refuses while
// job_ is set; this way a finished summary leads to the first statistics in the same tick.
void ReviewWindow::OnTimer(int elapsed_ms) {
    // The limits keep a tick positive and bound a late one: after a stall of 2000 ms playback
    // moves on by 500 ms instead of reading the whole gap at once.
    if (player_) Play(std::clamp(elapsed_ms, 1, 500));
    if (job_ && stats_due_ && job_->kind == Job::kStats) job_->cancel = true;  // out of date
    if (job_) {
        // Statistics of a long stretch read much of the file: say so, with
        // Cancel, once they take a while.
        if (job_->kind == Job::kStats && !job_->shown && !job_->done &&
            uirt::Timer() - job_->started > 0.3) {
            job_->shown = true;
            // An empty range makes the bar show activity without a fraction, as statistics report
            // none. FinishJob sets 0 to 100 again, which the other jobs need.
            uirt::SetNumericRange(panel_, ui::REVIEW_PROGRESS, 0, 0);  // busy
            uirt::SetVisible(panel_, ui::REVIEW_PROGRESS, true);
            uirt::SetVisible(panel_, ui::REVIEW_CANCEL, true);
            Message("Computing the statistics of " + ReviewTimeText(job_->t0, Resolution()) +
                    " … " + ReviewTimeText(job_->t1, Resolution()) + "…");
        }
        if (job_->kind != Job::kStats)
            uirt::SetValue(panel_, ui::REVIEW_PROGRESS,
                           static_cast<int>(std::lround(100.0 * job_->progress.load())));
        // Returns instead of waiting, so the window stays responsive; the timer is still on and
        // looks again at the next tick.
        if (!job_->done) return;
        FinishJob();
    }
    if (stats_due_) {
        StartStats();
        return;
    }
    // Turns the timer off when nothing is left to poll or play; whatever needs it later switches
    // it on again.
    if (!job_ && !player_) uirt::SetTimerEnabled(panel_, ui::REVIEW_TIMER, false);
}

// Scope or Spectrum: the first four shown lanes go on the scope's slots and
// the stretch between the cursors (or the view) is played into them.
void ReviewWindow::OnInstrument(bool spectrum) {
    if (!doc_ || !g_instruments) return;
    if (lanes_.empty()) {
        Message("Tick a channel to play it into the " + std::string(spectrum ? "spectrum." : "scope."));
        return;
    }
    // Two cursors at the same time would give an empty stretch, so the view is played then.
    double t0 = view_.t0(), t1 = view_.t1();
    if (view_.cursor_a && view_.cursor_b && *view_.cursor_a != *view_.cursor_b) {
        t0 = std::min(*view_.cursor_a, *view_.cursor_b);
        t1 = std::max(*view_.cursor_a, *view_.cursor_b);
    }
    // Returns how many slots were taken; the loop below and the message count with it.
    const int on = ReviewScopeAttach(*doc_, lanes_, TheConfig(), Scope());
    if (spectrum) {
        FftView().ShowPanel();
        // A spectrum already running is not started again; the sums of the slots in use are reset
        // instead, so its average starts with this stretch.
        if (!TheScope().fft_running) osc_start_fft();
        for (int slot = 0; slot < on; ++slot) OscFftResetSum(slot);
    } else {
        osc_ss_setup();
        OscView().ShowPanel();
        osc_start();
    }
    // Replaces a player still at work, so pressing a button during playback starts over with the
    // new stretch.
    player_ = std::make_unique<ReviewPlayer>(*doc_, TheConfig(), OscIntake());
    player_->Start(t0, t1);
    Message("Playing " + ReviewTimeText(t0, Resolution()) + " … " + ReviewTimeText(t1, Resolution()) +
            " into the " + (spectrum ? "spectrum" : "scope") + " (" + std::to_string(on) +
            " channel" + (on == 1 ? "" : "s") + ")…");
    uirt::SetTimerEnabled(panel_, ui::REVIEW_TIMER, true);
}

// One tick of playing: real time while the scope shows; for the spectrum
// alone half a frame of its fastest channel per tick when that is more (the
// spectrum transforms one frame per slot per scope tick, so then it takes
// every frame of the stretch into its average), never slower than real
// time (a fast channel's frames beyond one per tick are left out of the
// average, as on the live crate).
void ReviewWindow::Play(int elapsed_ms) {
    double dt = elapsed_ms / 1000.0;
    const bool scope = TheScope().state != kOscStopped;
    if (TheScope().fft_running && !scope) {
        // Stays infinite if no slot is enabled with a positive period; the step is then left at
        // real time.
        double frame = INFINITY;
        for (int slot = 0; slot < kOscSlots; ++slot) {
            const ScopeChannel& c = TheScope().osc_settings[slot];
            if (!c.enabled || !(c.period > 0)) continue;
            // The length of one transform in seconds: 1024 points at 0.0001 s are 0.1024 s. Half
            // of it, 0.0512 s, replaces a 20 ms tick, while a longer tick is kept.
            frame = std::min(frame, TheSpectrum().fft[slot].points * c.period);
        }
        if (std::isfinite(frame)) dt = std::max(dt, 0.5 * frame);
    }
    if (!scope && !TheScope().fft_running) {  // both closed: nothing takes the samples
        player_.reset();
        Message("Stopped playing: the scope and the spectrum are closed.");
        return;
    }
    std::string why;
    const bool more = player_->Advance(dt, &why);
    // The error is tested before the end of the stretch, so a failed read is not reported as
    // played to the end.
    if (!why.empty()) {
        Message("Playing failed: " + why);
        player_.reset();
        return;
    }
    if (!more || player_->done()) {
        Message("Played " + ReviewTimeText(player_->start(), Resolution()) + " … " +
                ReviewTimeText(player_->end(), Resolution()) +
                "; press Scope or Spectrum to play it again.");
        player_.reset();
    }
}

// Called from the timer once the job is done, so the join returns promptly. The job is moved out
// of job_ first, which leaves the slot free for the next one.
void ReviewWindow::FinishJob() {
    std::unique_ptr<Job> job = std::move(job_);
    job->thread.join();
    if (job->kind == Job::kSummary) {
        SetBusy(false, "");
        std::string note;
        // All three outcomes lead to OpenDocument, since a recording can also be drawn without a
        // summary; they differ in the note alone.
        switch (job->built.outcome) {
            case SummaryBuildResult::kBuilt:
                note = "The summary was built (" + job->built.path + ").";
                break;
            case SummaryBuildResult::kCancelled:
                note = "The summary was not built (cancelled): drawing reads the recording.";
                break;
            case SummaryBuildResult::kFailed:
                note = "The summary could not be built: " + job->built.error + ".";
                break;
        }
        OpenDocument(note);
        return;
    }
    if (job->kind == Job::kExport) {
        SetBusy(false, "");
        // Compared with the exporters' own word for a stopped export, so that text and this one
        // have to stay the same.
        if (job->error == "cancelled")
            Message("The export was cancelled; nothing was written.");
        else if (!job->error.empty())
            Message("The export failed: " + job->error);
        else
            Message("Exported " + std::to_string(job->exported) + " channel" +
                    (job->exported == 1 ? "" : "s") + ", " +
                    ReviewTimeText(job->t0, Resolution()) + " … " +
                    ReviewTimeText(job->t1, Resolution()) + ", to " + job->out_path);
        return;
    }
    // Quick statistics changed neither bar nor message, so there is nothing to put back.
    if (job->shown) {
        uirt::SetNumericRange(panel_, ui::REVIEW_PROGRESS, 0, 100);
        SetBusy(false, "");
        // A cancelled run with nothing due was stopped by the user and says so. If statistics are
        // due, the run was overtaken and the busy message is just cleared, as a new run follows.
        Message(job->cancel && !stats_due_ ? "The statistics were cancelled." : "");
    }
    const bool wanted = !job->cancel;
    // Results of a cancelled run may cover part of the stretch, so they are dropped and the table
    // keeps its former values.
    if (!wanted) return;
    // An error is fatal just when there are no statistics at all; if reading the values at a
    // cursor failed after them, the table is still filled.
    if (!job->error.empty() && job->stats.empty()) {
        Message("Statistics failed: " + job->error);
        return;
    }
    stats_ = std::move(job->stats);
    at_a_ = std::move(job->at_a);
    at_b_ = std::move(job->at_b);
    stats_t0_ = job->t0;
    stats_t1_ = job->t1;
    ShowStats();
}

// Writes the table from the last results, indexed by channel. The size checks let a cell stay
// blank or show a dash when the results are shorter than the channel list, for instance when a
// cursor was set after the run began.
void ReviewWindow::ShowStats() {
    if (!doc_) return;
    const std::size_t n = doc_->channels().size();
    for (std::size_t i = 0; i < n; ++i) {
        const int row = static_cast<int>(i) + 2;
        auto cell = [&](int col, const std::string& text) {
            uirt::SetCellText(panel_, ui::REVIEW_STATS, {col, row}, text);
        };
        cell(3, view_.cursor_a && i < at_a_.size() ? ReviewValueText(at_a_[i]) : "");
        cell(4, view_.cursor_b && i < at_b_.size() ? ReviewValueText(at_b_[i]) : "");
        // Without samples in the stretch there is no mean or extreme to show, so the columns get
        // dashes and the count 0.
        if (i >= stats_.size() || stats_[i].count == 0) {
            for (int col = 5; col <= 9; ++col) cell(col, "-");
            cell(10, "0");
            continue;
        }
        const StretchStats& s = stats_[i];
        cell(5, ReviewValueText(s.mean));
        cell(6, ReviewValueText(s.min));
        cell(7, ReviewValueText(s.max));
        cell(8, ReviewValueText(s.rms));
        cell(9, ReviewValueText(s.peak_to_peak));
        cell(10, std::to_string(s.count));
    }
    const bool between = view_.cursor_a && view_.cursor_b;
    uirt::SetCellText(panel_, ui::REVIEW_STATS, {5, 1},
                      between ? "Mean (A…B)" : "Mean (view)");
}

// Here data2 is the mouse x in panel pixels and data1, used for the wheel, its turn. A plain drag
// pans, a drag with Shift selects a stretch to zoom to, a click sets cursor A and a right click
// cursor B.
void ReviewWindow::OnGraph(int event, int data1, int data2) {
    if (!doc_) return;
    switch (event) {
        case uirt::kEventMouseWheel: {
            // One notch of 120 gives the factor 0.8 and one back 1.25, so the two cancel out;
            // finer wheels give fractional powers in between. The time under the mouse is the
            // centre of the zoom.
            const double factor = std::pow(0.8, data1 / 120.0);
            view_.ZoomAround(TimeAtX(data2), factor);
            Redraw();
            break;
        }
        case uirt::kEventDragStart:
            dragging_ = true;
            // Shift is read once, as the drag starts, so letting go of it on the way does not turn
            // a selection into a pan.
            selecting_ = (uirt::KeyModifiers() & uirt::kShiftModifier) != 0;
            drag_x_ = data2;
            drag_t0_ = view_.t0();
            drag_from_ = TimeAtX(data2);
            break;
        case uirt::kEventDragMove: {
            if (!dragging_) break;
            if (selecting_) {
                uirt::SetCursorColor(panel_, ui::REVIEW_GRAPH, kSelectFrom, kSelectColour);
                uirt::SetCursorColor(panel_, ui::REVIEW_GRAPH, kSelectTo, kSelectColour);
                uirt::SetCursorPosition(panel_, ui::REVIEW_GRAPH, kSelectFrom, {drag_from_, 0.5});
                uirt::SetCursorPosition(panel_, ui::REVIEW_GRAPH, kSelectTo, {TimeAtX(data2), 0.5});
                break;
            }
            const uirt::Rect area = uirt::PlotArea(panel_, ui::REVIEW_GRAPH);
            // Measured from the start of the drag, so small moves do not add up rounding errors.
            // The minus makes the curves follow the mouse: with 10 s across 801 columns, 80 pixels
            // to the right move the view 1 s earlier.
            const double dt = -static_cast<double>(data2 - drag_x_) / std::max(1, area.width - 1) *
                              view_.span();
            // PanBy takes a fraction of the span, so the wanted start is first turned into a
            // distance from the present one.
            view_.PanBy((drag_t0_ + dt - view_.t0()) / view_.span());
            Redraw();
            break;
        }
        case uirt::kEventMouseUp:
            // No drag start came before this release, so it was a click.
            if (!dragging_) {
                view_.cursor_a = TimeAtX(data2);
                ShowCursors();
                stats_due_ = true;
                uirt::SetTimerEnabled(panel_, ui::REVIEW_TIMER, true);
                break;
            }
            dragging_ = false;
            if (selecting_) {
                selecting_ = false;
                uirt::SetCursorColor(panel_, ui::REVIEW_GRAPH, kSelectFrom, uirt::kTransparent);
                uirt::SetCursorColor(panel_, ui::REVIEW_GRAPH, kSelectTo, uirt::kTransparent);
                const double to = TimeAtX(data2);
                // A selection without width would leave nothing to show and is ignored. After a
                // drag to the left the second time is the smaller one.
                if (std::abs(to - drag_from_) > 0) view_.ZoomTo(drag_from_, to);
                Redraw();
            }
            break;
        case uirt::kEventRightClick:
            view_.cursor_b = TimeAtX(data2);
            ShowCursors();
            stats_due_ = true;
            uirt::SetTimerEnabled(panel_, ui::REVIEW_TIMER, true);
            break;
        default:
            break;
    }
    (void)data1;
}

// '=' and '_' share keys with '+' and '-' on common layouts, so zooming works with or without
// Shift. Other keys return without a redraw.
void ReviewWindow::OnKey(int key) {
    if (!doc_) return;
    ViewStep step;
    switch (key) {
        case '+': case '=': step = ViewStep::kZoomIn; break;
        case '-': case '_': step = ViewStep::kZoomOut; break;
        case '0': step = ViewStep::kAll; break;
        case uirt::kKeyLeft: step = ViewStep::kLeft; break;
        case uirt::kKeyRight: step = ViewStep::kRight; break;
        case uirt::kKeyPageUp: step = ViewStep::kPageLeft; break;
        case uirt::kKeyPageDown: step = ViewStep::kPageRight; break;
        case uirt::kKeyHome: step = ViewStep::kHome; break;
        case uirt::kKeyEnd: step = ViewStep::kEnd; break;
        default: return;
    }
    Step(view_, step);
    Redraw();
}

void ReviewWindow::OnLaneMark(int index, bool marked) {
    // The check also covers events that come before a document is open, when shown_ is still
    // empty.
    if (index < 0 || static_cast<std::size_t>(index) >= shown_.size()) return;
    shown_[static_cast<std::size_t>(index)] = marked;
    Redraw();
}

// The reverse of the slider's setting in Redraw: with 80 s of room, 250 of 1000 means a start at
// 20 s. Without room the whole file is in view, and returning avoids a pointless redraw.
void ReviewWindow::OnPan() {
    if (!doc_) return;
    const double room = view_.duration() - view_.span();
    if (room <= 0) return;
    const double t0 = room * uirt::GetInt(panel_, ui::REVIEW_PAN) / 1000.0;
    view_.PanBy((t0 - view_.t0()) / view_.span());
    Redraw();
}

// A control other than the two zoom buttons shows the whole file.
void ReviewWindow::OnZoom(int control) {
    if (!doc_) return;
    Step(view_, control == ui::REVIEW_ZOOM_IN    ? ViewStep::kZoomIn
                : control == ui::REVIEW_ZOOM_OUT ? ViewStep::kZoomOut
                                                 : ViewStep::kAll);
    Redraw();
}

// The thread is stopped and the player, built on the document, is dropped before the panel goes.
// The wait for a running job happens here.
void ReviewWindow::Close() {
    job_.reset();  // cancelled and joined
    player_.reset();
    uirt::DiscardPanel(panel_);
}

// A copy of the window's condition for callers outside. Busy covers statistics too, so it can be
// true while no bar is shown; played_to is 0 when nothing plays.
ReviewWindowState ReviewWindow::State() const {
    ReviewWindowState s;
    s.loaded = doc_ != nullptr;
    s.busy = job_ != nullptr;
    s.t0 = view_.t0();
    s.t1 = view_.t1();
    if (doc_)
        for (std::size_t ch : lanes_) s.lanes.push_back(doc_->channels()[ch].name);
    s.plots = plots_;
    s.trigger_mark = trigger_.has_value();
    s.trigger_time = trigger_ ? trigger_->crossing_time : 0.0;
    s.playing = player_ != nullptr;
    s.played_to = player_ ? player_->position() : 0.0;
    s.message = message_;
    return s;
}

// Closes the window of `panel` and forgets it; runs its `closed`.
void CloseWindow(int panel) {
    auto it = Windows().find(panel);
    if (it == Windows().end()) return;
    // The window is taken out of the map before it is torn down, and the callback runs last. By
    // then Find and ReviewPanels no longer know the panel, so the callback may open or close other
    // windows.
    std::unique_ptr<ReviewWindow> w = std::move(it->second);
    Windows().erase(it);
    std::function<void()> closed = w->TakeClosed();
    w->Close();
    w.reset();
    if (closed) closed();
}

// ---- Callbacks bound by name ------------------------------------------------

int review_panel(int panel, int event, void*, int data1, int) {
    if (event == uirt::kEventClose) {
        CloseWindow(panel);
    } else if (event == uirt::kEventKeyPress) {
        if (ReviewWindow* w = Find(panel)) w->OnKey(data1);
    }
    return 0;
}

int review_graph(int panel, int, int event, void*, int data1, int data2) {
    if (ReviewWindow* w = Find(panel)) w->OnGraph(event, data1, data2);
    return 0;
}

// For a change of mark, data2 is the item's index and data1 its new state.
int review_lanes(int panel, int, int event, void*, int data1, int data2) {
    if (event != uirt::kEventMarkStateChange) return 0;
    if (ReviewWindow* w = Find(panel)) w->OnLaneMark(data2, data1 != 0);
    return 0;
}

// Takes both events, so the view follows the slider as it moves as well as when it is let go.
int review_pan(int panel, int, int event, void*, int, int) {
    if (event != uirt::kEventValueChanged && event != uirt::kEventCommit) return 0;
    if (ReviewWindow* w = Find(panel)) w->OnPan();
    return 0;
}

int review_zoom(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    if (ReviewWindow* w = Find(panel)) w->OnZoom(control);
    return 0;
}

int review_fit(int panel, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    if (ReviewWindow* w = Find(panel)) w->OnFit();
    return 0;
}

int review_cancel(int panel, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    if (ReviewWindow* w = Find(panel)) w->OnCancel();
    return 0;
}

int review_export(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    if (ReviewWindow* w = Find(panel)) w->OnExport(control == ui::REVIEW_EXPORT_HDF5);
    return 0;
}

int review_instrument(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    if (ReviewWindow* w = Find(panel)) w->OnInstrument(control == ui::REVIEW_SPECTRUM);
    return 0;
}

// Does not look the window up itself, since CloseWindow accepts a panel it does not know. Nothing
// may use the window after this call.
int review_close(int panel, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit) CloseWindow(panel);
    return 0;
}

// The milliseconds since the last tick arrive as data2; playback advances by them.
int review_timer(int panel, int, int event, void*, int, int elapsed_ms) {
    if (event != uirt::kEventTimerTick) return 0;
    if (ReviewWindow* w = Find(panel)) w->OnTimer(elapsed_ms);
    return 0;
}

}  // namespace

// Ties the functions above to the names by which panels refer to them; a changed string must be
// changed in the panel's design as well. The last entry is not part of the review window: it
// starts a review from another panel.
void RegisterReviewCallbacks() {
    ui::RegisterCallback("review_panel", &review_panel);
    ui::RegisterCallback("review_graph", &review_graph);
    ui::RegisterCallback("review_lanes", &review_lanes);
    ui::RegisterCallback("review_pan", &review_pan);
    ui::RegisterCallback("review_zoom", &review_zoom);
    ui::RegisterCallback("review_fit", &review_fit);
    ui::RegisterCallback("review_cancel", &review_cancel);
    ui::RegisterCallback("review_close", &review_close);
    ui::RegisterCallback("review_export", &review_export);
    ui::RegisterCallback("review_instrument", &review_instrument);
    ui::RegisterCallback("review_timer", &review_timer);
    ui::RegisterCallback("CallReviewRecording", &CallReviewRecording);
}

// Returns the panel number, or 0 with the error text if the panel cannot be loaded, in which case
// the callback is not run. A file that cannot be reviewed still gives a window, which shows the
// reason itself.
int OpenReviewWindow(const std::string& path, int owner, std::function<void()> closed,
                     const std::string& resource_file, std::string* error) {
    const std::string resource =
        resource_file.empty() ? os::ExecutableDir() + "/" + ui::kResourceFileName : resource_file;
    const int panel = ui::LoadPanel(resource, ui::REVIEW_PANEL);
    if (panel <= 0) {
        if (error) *error = uirt::LastError();
        return 0;
    }
    auto window = std::make_unique<ReviewWindow>(panel, path, std::move(closed));
    ReviewWindow* w = window.get();
    // Entered in the map before the panel is shown and started, so that callbacks arriving
    // meanwhile find their window.
    Windows()[panel] = std::move(window);
    if (owner > 0) uirt::SetPanelOwner(panel, owner);
    uirt::ShowPanel(panel);
    w->Start();
    return panel;
}

void SetReviewInstruments(bool available) {
    g_instruments = available;
}

// Starts from the beginning of the map each time, because CloseWindow erases the entry and the
// callback it runs may change the map further.
void CloseReviewWindows() {
    while (!Windows().empty()) CloseWindow(Windows().begin()->first);
}

std::vector<int> ReviewPanels() {
    std::vector<int> out;
    for (const auto& [panel, w] : Windows()) out.push_back(panel);
    return out;
}

// An unknown panel gives a default state, not an error.
ReviewWindowState ReviewState(int panel) {
    const ReviewWindow* w = Find(panel);
    return w ? w->State() : ReviewWindowState{};
}

std::vector<std::string> ReviewCommandLine(const std::string& exe_dir, const std::string& path) {
    return {exe_dir + "/ostrel", "--review", path};
}

namespace {

// Empty by default, which makes Launch start a real program; SetReviewLauncher fills it, and an
// empty function restores the default.
ReviewLauncher& Launcher() {
    static ReviewLauncher launcher;
    return launcher;
}

// The reviewing programs started, collected once they end.
std::vector<int>& Started() {
    static std::vector<int> started;
    return started;
}

// An installed launcher takes over entirely and its program is not tracked. Otherwise the handles
// of ended programs are dropped first, so the list does not grow with each review started.
bool Launch(const std::vector<std::string>& argv, std::string* error) {
    if (Launcher()) return Launcher()(argv, error);
    auto& started = Started();
    std::erase_if(started, [](int h) { return os::ExecutableHasEnded(h); });
    const int handle = os::LaunchExecutable(argv, error);
    if (handle <= 0) return false;
    started.push_back(handle);
    return true;
}

}  // namespace

void SetReviewLauncher(ReviewLauncher launcher) {
    Launcher() = std::move(launcher);
}

// Starts the review as a program of its own, so its work does not run in this one. Leaving the
// file dialog without an existing file ends quietly; a failed start goes to the log.
int CallReviewRecording(int, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    uirt::FileSelectRequest request;
    request.title = "Review recording";
    request.default_dir = ".";
    request.default_spec = "*.bin";
    request.type_list = "*.bin;*";
    std::string path;
    if (uirt::FileSelectPopup(request, path) != uirt::kFileSelectExisting) return 0;
    std::string error;
    if (!Launch(ReviewCommandLine(os::ExecutableDir(), path), &error))
        LogMessage("ERROR: cannot start the review of %s: %s", path.c_str(), error.c_str());
    return 0;
}

}  // namespace ostrel
