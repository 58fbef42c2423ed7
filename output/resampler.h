// Streams a file's frames to another rate (libsamplerate, band-limited sinc
// interpolation) for playback when the output module cannot run at the
// file's own rate. Everything it needs is allocated by Open; Produce and
// Reset allocate nothing, so the output thread can call them every half.
//
// Not thread-safe: one thread at a time (Open and Close between runs on the
// UI thread, Produce on the output thread during a run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SRC_STATE_tag;

namespace ostrel {

class FrameResampler {
  public:
    // Supplies up to `frames` frames of 16-bit samples at `dest`; returns the
    // frames supplied. Fewer than asked means the input has ended (for now).
    using Pull = std::size_t (*)(void* context, std::int16_t* dest, std::size_t frames);

    FrameResampler() = default;
    ~FrameResampler();
    FrameResampler(const FrameResampler&) = delete;
    FrameResampler& operator=(const FrameResampler&) = delete;

    // Prepares for `channels` interleaved channels played at `ratio` output
    // frames per input frame, Produce asking at most `max_frames` frames at
    // a time. False (with the reason in `error`) when the ratio or the
    // channel count is out of range or memory runs out.
    bool Open(int channels, double ratio, std::size_t max_frames, std::string* error);
    void Close();
    bool open() const { return state_ != nullptr; }
    double ratio() const { return ratio_; }
    // The input frames Produce asks of `pull` at a time.
    std::size_t chunk() const { return chunk_; }

    // Fills up to `frames` (<= max_frames) frames at the output rate into
    // the buffer out(), pulling input as needed; returns the frames made.
    // Fewer than `frames` only once the input has ended and what it gave is
    // played out; after that each call asks the input again and, when it
    // gives frames (a file that repeats again), starts afresh.
    std::size_t Produce(Pull pull, void* context, std::size_t frames);
    const std::int16_t* out() const { return out_.data(); }

    // Forgets the input taken and the filter's history (a new run).
    void Reset();

  private:
    SRC_STATE_tag* state_ = nullptr;
    int channels_ = 0;
    double ratio_ = 1.0;
    std::size_t max_frames_ = 0;
    std::size_t chunk_ = 0;           // input frames pulled at a time
    std::vector<std::int16_t> in16_;  // chunk_ frames
    std::vector<float> in_;           // chunk_ frames
    std::vector<float> outf_;         // max_frames_ frames
    std::vector<std::int16_t> out_;   // max_frames_ frames
    std::size_t in_pos_ = 0;          // first frame of in_ not yet taken
    std::size_t in_avail_ = 0;        // frames of in_ not yet taken
    bool ended_ = false;              // the input said it has ended
    bool drained_ = false;            // ... and the converter is empty
};

}  // namespace ostrel
