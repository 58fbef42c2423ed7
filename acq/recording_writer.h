// The recording's own writing thread. The decoder appends tagged samples to
// large preallocated blocks; full blocks (and, once per main-timer tick, the
// block being filled) go through a bounded queue to a thread that writes
// them to the file in order and writes back as it goes, so that the page
// cache never holds more than a few blocks of unwritten data and the disk
// keeps its rate. The decoder never waits for the disk unless every block is
// queued, which happens only when the disk cannot keep up for longer than
// the queue holds (the figures say so before: see `Figures`).
//
// The thread also computes the recording's summary from the blocks it
// writes (acq/recording_summary.h), when one is attached: the decoder's
// thread pays nothing for it.
//
// Nothing here allocates after construction, but for the summary's pages
// (a page per channel and level as they first fill, on the writing
// thread). No Qt.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel {

class SummaryWriter;

class RecordingWriter {
  public:
    static constexpr std::size_t kDefaultBlockBytes = std::size_t{4} << 20;  // 4 MiB
    static constexpr int kDefaultBlocks = 32;                              // 128 MiB in all

    // Writes after `offset` bytes of the open file `fd` (which it does not
    // own). `block_bytes` must be a multiple of 4; both have defaults that
    // hold the crate's full rate; tests use small ones.
    RecordingWriter(int fd, std::uint64_t offset, std::size_t block_bytes = kDefaultBlockBytes,
                    int blocks = kDefaultBlocks);
    // Writes what is queued and ends the thread (Finish).
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Appends bytes behind everything appended before. Hands each full block
    // to the thread; waits for a free block only when all are queued.
    // Returns false once a write has failed (see error()); nothing more is
    // written then.
    bool Append(const void* data, std::size_t bytes);
    // Hands the block being filled to the thread even when it is not full,
    // so that a slow recording reaches the disk within a tick.
    void HandOff();
    // Hands everything over, waits until it is written and ends the thread.
    // Returns 0 or the errno of the first failed write. After a failure the
    // file ends at its last whole 4-byte sample.
    int Finish();

    // The errno of the first failed write, 0 while every write succeeded.
    int error() const { return error_.load(std::memory_order_acquire); }
    // Bytes of the file on disk (after `offset`: the offset included).
    std::uint64_t bytes_on_disk() const { return on_disk_.load(std::memory_order_acquire); }

    struct Figures {
        std::uint64_t queued_bytes = 0;      // handed over, not yet written
        std::uint64_t high_water_bytes = 0;  // the most ever queued
        std::uint64_t capacity_bytes = 0;    // all blocks
        std::uint64_t waits = 0;             // times Append waited for a free block
        double write_rate = 0.0;             // bytes/s over the last window
        double append_rate = 0.0;            // bytes/s the recording produced, same window
    };
    // Rates are measured over windows of at least half a second; call it
    // about once per tick.
    Figures figures();

    // Test seam: the function that writes (part of) a block that belongs at
    // `offset` of the file, write() semantics: bytes written or -1 with
    // errno set. Set before the first Append.
    using WriteFn = long (*)(int fd, const void* data, std::size_t bytes, std::uint64_t offset);
    void set_write_function(WriteFn fn) { write_fn_ = fn; }

    // The recording's summary, begun on the recording's head: the thread
    // feeds it every block as it writes it and finishes it when it ends, for
    // the file as it is on disk then; after a failed write it is given up.
    // Set before the first Append.
    void AttachSummary(std::unique_ptr<SummaryWriter> summary);
    // After Finish: whether the attached summary was written whole (it is
    // removed when not), and why not when it failed on its own: empty when
    // it was written, when none was attached, or when it was given up for
    // a failed write of the recording (which error() tells).
    bool summary_written() const { return summary_written_; }
    const std::string& summary_error() const { return summary_error_; }

  private:
    struct Block {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t fill = 0;
    };
    // Block indices in order, in storage of a fixed size (no allocation).
    class IndexRing {
      public:
        explicit IndexRing(int capacity) : slots_(static_cast<std::size_t>(capacity)) {}
        bool empty() const { return count_ == 0; }
        int size() const { return count_; }
        void push(int i) {
            slots_[(head_ + static_cast<std::size_t>(count_)) % slots_.size()] = i;
            ++count_;
        }
        int pop() {
            const int i = slots_[head_];
            head_ = (head_ + 1) % slots_.size();
            --count_;
            return i;
        }

      private:
        std::vector<int> slots_;
        std::size_t head_ = 0;
        int count_ = 0;
    };
    void Run();
    void Submit(std::unique_lock<std::mutex>& lock);
    bool WriteBlock(const Block& b);

    const int fd_;
    const std::size_t block_bytes_;
    std::vector<Block> blocks_;
    WriteFn write_fn_ = nullptr;
    std::unique_ptr<SummaryWriter> summary_;  // the thread's alone once it runs
    std::string summary_error_;
    bool summary_written_ = false;

    std::mutex mutex_;
    std::condition_variable work_;   // the thread waits for a queued block
    std::condition_variable freed_;  // Append and Finish wait for the thread
    IndexRing queue_;                // blocks handed over, oldest first
    IndexRing free_;                 // blocks ready to fill
    int current_ = -1;               // the block being filled (decoder side)
    bool writing_ = false;           // the thread holds a block
    bool stop_ = false;
    std::uint64_t queued_bytes_ = 0;
    std::uint64_t high_water_ = 0;
    std::uint64_t waits_ = 0;
    std::uint64_t appended_ = 0;  // bytes appended since construction

    std::uint64_t next_offset_;  // where the next block goes (thread side)
    std::uint64_t synced_from_ = 0;
    std::atomic<int> error_{0};
    std::atomic<std::uint64_t> on_disk_;

    // Rate windows (decoder side).
    std::int64_t window_start_ns_ = 0;
    std::uint64_t window_disk_ = 0;
    std::uint64_t window_appended_ = 0;
    double write_rate_ = 0.0;
    double append_rate_ = 0.0;

    std::thread thread_;
};

}  // namespace ostrel
