// The WAV chunk walk on any bytes, as the player meets them: the bytes are
// handed over as an anonymous memory file and read with ReadWavLayout, and
// walked again from memory. Both walks must agree, and what they accept
// must lie within the file: the data chunk's samples inside it, in whole
// frames, of a positive channel count and rate.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "output/wav_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("wav-input", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    const ostrel::WavLayout from_file = ostrel::ReadWavLayout(fd);
    const ostrel::WavLayout from_memory = ostrel::WalkWavChunks(std::span(data, size));
    if (from_file.format.has_value() != from_memory.format.has_value()) std::abort();
    if (from_file.problem != from_memory.problem) std::abort();
    if (const auto& f = from_file.format) {
        if (f->channels <= 0 || f->rate <= 0) std::abort();
        if (f->data_offset < 12 || f->data_bytes < 0) std::abort();
        if (f->data_offset + f->data_bytes > static_cast<std::int64_t>(size)) std::abort();
        if (f->data_bytes % (2 * static_cast<std::int64_t>(f->channels)) != 0) std::abort();
        const auto m = from_memory.format;
        if (m->channels != f->channels || m->rate != f->rate || m->data_offset != f->data_offset ||
            m->data_bytes != f->data_bytes)
            std::abort();
        // The samples the player would read: every byte of them is there.
        std::uint8_t frame[64];
        for (std::int64_t at = f->data_offset; at < f->data_offset + f->data_bytes;
             at += static_cast<std::int64_t>(sizeof frame)) {
            const std::int64_t want =
                std::min<std::int64_t>(sizeof frame, f->data_offset + f->data_bytes - at);
            if (pread(fd, frame, static_cast<std::size_t>(want), at) != want) std::abort();
        }
    } else if (from_file.problem.empty()) {
        std::abort();
    }
    close(fd);
    return 0;
}
