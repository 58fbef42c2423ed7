/*
 * Converts interleaved 16-bit frames from a pull callback to another rate with libsamplerate,
 * working in float between two 16-bit buffers. Open sizes the buffers once, and Produce then
 * refills the input whenever it runs empty. Input left over from one call stays for the next, so
 * consecutive calls continue one stream until Reset or Close.
 */
#include "output/resampler.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace ostrel {

FrameResampler::~FrameResampler() { Close(); }

bool FrameResampler::Open(int channels, double ratio, std::size_t max_frames, std::string* error) {
    Close();
    // Written as !(ratio > 0.0) so that NaN is refused as well.
    if (channels <= 0 || max_frames == 0 || !(ratio > 0.0) || !src_is_valid_ratio(ratio)) {
        if (error) *error = "no conversion at that ratio";
        return false;
    }
    // Enough input for one call at the ratio, with room to spare.
    const auto chunk = static_cast<std::size_t>(std::ceil(static_cast<double>(max_frames) / ratio)) + 64;
    const auto ch = static_cast<std::size_t>(channels);
    try {
        in16_.assign(chunk * ch, 0);
        in_.assign(chunk * ch, 0.0f);
        outf_.assign(max_frames * ch, 0.0f);
        out_.assign(max_frames * ch, 0);
    } catch (const std::bad_alloc&) {
        Close();
        if (error) *error = "no memory";
        return false;
    }
    int status = 0;
    state_ = src_new(SRC_SINC_FASTEST, channels, &status);
    if (state_ == nullptr) {
        if (error) *error = src_strerror(status);
        Close();
        return false;
    }
    channels_ = channels;
    ratio_ = ratio;
    max_frames_ = max_frames;
    chunk_ = chunk;
    Reset();
    return true;
}

void FrameResampler::Close() {
    if (state_ != nullptr) src_delete(state_);
    state_ = nullptr;
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<std::int16_t>().swap(in16_);
    std::vector<float>().swap(in_);
    std::vector<float>().swap(outf_);
    std::vector<std::int16_t>().swap(out_);
    channels_ = 0;
    max_frames_ = chunk_ = 0;
}

void FrameResampler::Reset() {
    if (state_ != nullptr) src_reset(state_);
    in_pos_ = in_avail_ = 0;
    ended_ = drained_ = false;
}

std::size_t FrameResampler::Produce(Pull pull, void* context, std::size_t frames) {
    if (state_ == nullptr) return 0;
    frames = std::min(frames, max_frames_);
    const auto ch = static_cast<std::size_t>(channels_);
    auto take = [&]() -> std::size_t {
        const std::size_t n = std::min(pull(context, in16_.data(), chunk_), chunk_);
        // A short read counts as the end of input. This only ever sets ended_, never clears it.
        if (n < chunk_) ended_ = true;
        if (n > 0) src_short_to_float_array(in16_.data(), in_.data(), static_cast<int>(n * ch));
        in_pos_ = 0;
        in_avail_ = n;
        return n;
    };
    if (drained_) {
        // The input ended earlier: it may give frames again.
        if (take() == 0) return 0;
        // The converter was told its input had ended, so it must be reset before it takes new
        // frames; ended_ is then recomputed, because a full chunk means more may follow.
        src_reset(state_);
        drained_ = false;
        ended_ = in_avail_ < chunk_;
    }
    std::size_t made = 0;
    while (made < frames) {
        if (in_avail_ == 0 && !ended_) take();
        SRC_DATA d{};
        d.data_in = in_.data() + in_pos_ * ch;
        d.input_frames = static_cast<long>(in_avail_);
        d.data_out = outf_.data() + made * ch;
        d.output_frames = static_cast<long>(frames - made);
        // The end is announced only once the buffered input is used up; later passes with no input
        // draw out the converter's remaining tail.
        d.end_of_input = ended_ && in_avail_ == 0 ? 1 : 0;
        d.src_ratio = ratio_;
        if (src_process(state_, &d) != 0) {
            ended_ = drained_ = true;
            in_avail_ = 0;
            break;
        }
        in_pos_ += static_cast<std::size_t>(d.input_frames_used);
        in_avail_ -= static_cast<std::size_t>(d.input_frames_used);
        made += static_cast<std::size_t>(d.output_frames_gen);
        // No progress either way ends the loop, which may return fewer frames than asked.
        if (d.output_frames_gen == 0 && d.input_frames_used == 0) {
            if (ended_ && in_avail_ == 0) drained_ = true;
            break;
        }
    }
    src_float_to_short_array(outf_.data(), out_.data(), static_cast<int>(made * ch));
    return made;
}

}  // namespace ostrel
