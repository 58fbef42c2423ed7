#include "acq/recording_writer.h"

#include "acq/recording_summary.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace ostrel {

namespace {

// The thread is the file's only writer after its head, so plain sequential
// writes land at `offset` (and work on any file, a device included).
long SequentialWrite(int fd, const void* data, std::size_t bytes, std::uint64_t) {
    return static_cast<long>(::write(fd, data, bytes));
}

std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

RecordingWriter::RecordingWriter(int fd, std::uint64_t offset, std::size_t block_bytes, int blocks)
    : fd_(fd),
      block_bytes_(block_bytes),
      write_fn_(&SequentialWrite),
      queue_(blocks),
      free_(blocks),
      next_offset_(offset),
      synced_from_(offset),
      on_disk_(offset) {
    blocks_.resize(static_cast<std::size_t>(blocks));
    for (int i = 0; i < blocks; ++i) {
        // Not touched here: the pages come as the blocks first fill.
        blocks_[static_cast<std::size_t>(i)].data.reset(new std::uint8_t[block_bytes]);
        free_.push(i);
    }
    window_start_ns_ = NowNs();
    window_disk_ = offset;
    thread_ = std::thread([this] { Run(); });
}

RecordingWriter::~RecordingWriter() { Finish(); }

void RecordingWriter::AttachSummary(std::unique_ptr<SummaryWriter> summary) {
    std::lock_guard<std::mutex> lock(mutex_);
    summary_ = std::move(summary);
}

void RecordingWriter::Submit(std::unique_lock<std::mutex>&) {
    Block& b = blocks_[static_cast<std::size_t>(current_)];
    queued_bytes_ += b.fill;
    if (queued_bytes_ > high_water_) high_water_ = queued_bytes_;
    queue_.push(current_);
    current_ = -1;
    work_.notify_one();
}

bool RecordingWriter::Append(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (bytes > 0) {
        if (error() != 0) return false;
        if (current_ < 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (free_.empty()) {
                ++waits_;
                freed_.wait(lock, [this] { return !free_.empty() || error() != 0; });
                if (free_.empty()) return false;
            }
            current_ = free_.pop();
            blocks_[static_cast<std::size_t>(current_)].fill = 0;
        }
        Block& b = blocks_[static_cast<std::size_t>(current_)];
        const std::size_t n = std::min(bytes, block_bytes_ - b.fill);
        std::memcpy(b.data.get() + b.fill, p, n);
        b.fill += n;
        p += n;
        bytes -= n;
        appended_ += n;
        if (b.fill == block_bytes_) {
            std::unique_lock<std::mutex> lock(mutex_);
            Submit(lock);
        }
    }
    return error() == 0;
}

void RecordingWriter::HandOff() {
    if (current_ < 0 || blocks_[static_cast<std::size_t>(current_)].fill == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    Submit(lock);
}

int RecordingWriter::Finish() {
    if (!thread_.joinable()) return error();
    HandOff();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (current_ >= 0) {  // an empty block still held
            free_.push(current_);
            current_ = -1;
        }
        stop_ = true;
        work_.notify_one();
    }
    thread_.join();
    return error();
}

RecordingWriter::Figures RecordingWriter::figures() {
    Figures f;
    const std::int64_t now = NowNs();
    const std::uint64_t disk = bytes_on_disk();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        f.queued_bytes = queued_bytes_;
        f.high_water_bytes = high_water_;
        f.waits = waits_;
    }
    f.capacity_bytes = static_cast<std::uint64_t>(blocks_.size()) * block_bytes_;
    const double seconds = static_cast<double>(now - window_start_ns_) * 1e-9;
    if (seconds >= 0.5) {
        write_rate_ = static_cast<double>(disk - window_disk_) / seconds;
        append_rate_ = static_cast<double>(appended_ - window_appended_) / seconds;
        window_start_ns_ = now;
        window_disk_ = disk;
        window_appended_ = appended_;
    }
    f.write_rate = write_rate_;
    f.append_rate = append_rate_;
    return f;
}

bool RecordingWriter::WriteBlock(const Block& b) {
    std::size_t done = 0;
    while (done < b.fill) {
        const long w = write_fn_(fd_, b.data.get() + done, b.fill - done, next_offset_ + done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const int err = w == 0 ? ENOSPC : errno;
            // The file keeps its whole samples: a write cut inside one (a
            // full disk, a size limit) loses that one's first bytes only.
            const std::uint64_t written = next_offset_ + done;
            const std::uint64_t whole = written - (written % 4);
            if (whole != written) (void)::ftruncate(fd_, static_cast<off_t>(whole));
            on_disk_.store(whole, std::memory_order_release);
            error_.store(err, std::memory_order_release);
            return false;
        }
        done += static_cast<std::size_t>(w);
        on_disk_.store(next_offset_ + done, std::memory_order_release);
    }
    // Write back as we go: start this block's write-out now, and wait for
    // everything before it, then drop it from the page cache, so that dirty
    // pages stay within two blocks and the kernel never has to throttle.
    const std::uint64_t end = next_offset_ + b.fill;
    (void)::sync_file_range(fd_, static_cast<off_t>(next_offset_), static_cast<off_t>(b.fill),
                            SYNC_FILE_RANGE_WRITE);
    if (next_offset_ > synced_from_) {
        const auto from = static_cast<off_t>(synced_from_);
        const auto len = static_cast<off_t>(next_offset_ - synced_from_);
        (void)::sync_file_range(fd_, from, len,
                                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                    SYNC_FILE_RANGE_WAIT_AFTER);
        (void)::posix_fadvise(fd_, from, len, POSIX_FADV_DONTNEED);
        synced_from_ = next_offset_;
    }
    next_offset_ = end;
    return true;
}

void RecordingWriter::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) break;  // stopped with nothing left
        const int i = queue_.pop();
        writing_ = true;
        SummaryWriter* const summary = summary_.get();
        lock.unlock();
        const Block& b = blocks_[static_cast<std::size_t>(i)];
        if (error() == 0) {  // after a failure the rest is dropped
            // The block goes to the summary before it is written, while it
            // is still in the cache from its filling (measured: the
            // recorder at the crate's ceiling needs 0.5 % of a core less
            // than when it goes after the write). A write that fails keeps
            // less than the summary took: the summary is given up.
            const bool fed = summary != nullptr && !summary->failed();
            if (fed) summary->Feed(b.data.get(), b.fill);
            if (!WriteBlock(b) && fed)
                summary->Drop("a write of the recording failed; the summary can be built from the "
                              "recording as it is");
        }
        lock.lock();
        writing_ = false;
        queued_bytes_ -= b.fill;
        free_.push(i);
        freed_.notify_all();
    }
    std::unique_ptr<SummaryWriter> summary = std::move(summary_);
    lock.unlock();
    if (summary) {
        summary_written_ = summary->Finish(bytes_on_disk());
        if (!summary_written_ && error() == 0) summary_error_ = summary->error();
    }
}

}  // namespace ostrel
