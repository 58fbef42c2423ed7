// The recording's writing thread: what reaches the file is byte for byte
// what was appended, in order, across blocks, hand-overs and a full queue;
// a failed write keeps the whole samples written before it; a disk slower
// than the recording is reported while the queue still holds, before
// anything could be lost.
#include "acq/recording_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "acq/recording_file.h"

namespace ostrel {
namespace {

class RecordingWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel_writerXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/rec.bin";
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
        std::filesystem::remove_all(dir_);
    }
    std::vector<std::uint8_t> Contents() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string dir_, path_;
    int fd_ = -1;
};

std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return v;
}

// A disk that takes 2 ms per write of up to 64 bytes.
long SlowWrite(int fd, const void* data, std::size_t bytes, std::uint64_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return static_cast<long>(::write(fd, data, bytes < 64 ? bytes : 64));
}

std::atomic<int> g_writes_allowed{0};
// A disk that fills after a number of writes of 10 bytes (inside a sample).
long FillingWrite(int fd, const void* data, std::size_t bytes, std::uint64_t) {
    if (g_writes_allowed.fetch_sub(1) <= 0) {
        errno = ENOSPC;
        return -1;
    }
    return static_cast<long>(::write(fd, data, bytes < 10 ? bytes : 10));
}

TEST_F(RecordingWriterTest, EveryByteInOrderAcrossBlocksHandOffsAndAFullQueue) {
    struct Case {
        const char* name;
        std::size_t block;
        int blocks;
        bool slow;
    };
    const Case cases[] = {
        {"large blocks", 4096, 8, false},
        {"appends larger than a block", 64, 3, false},
        {"slow disk, queue full", 256, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::ftruncate(fd_, 0), 0);
        ASSERT_EQ(::lseek(fd_, 0, SEEK_SET), 0);
        const std::vector<std::uint8_t> head = Pattern(100, 7);
        ASSERT_EQ(::write(fd_, head.data(), head.size()), 100);
        std::vector<std::uint8_t> expect = head;
        std::uint64_t waits = 0;
        {
            RecordingWriter w(fd_, 100, c.block, c.blocks);
            if (c.slow) w.set_write_function(&SlowWrite);
            for (unsigned i = 0; i < 60; ++i) {
                const std::vector<std::uint8_t> part = Pattern(4 * (i % 37) + 4, i);
                ASSERT_TRUE(w.Append(part.data(), part.size()));
                expect.insert(expect.end(), part.begin(), part.end());
                if (i % 7 == 0) w.HandOff();
            }
            EXPECT_EQ(w.Finish(), 0);
            EXPECT_EQ(w.bytes_on_disk(), expect.size());
            waits = w.figures().waits;
        }
        EXPECT_EQ(Contents(), expect);
        if (c.slow) {
            EXPECT_GT(waits, 0u);  // the queue did fill: the decoder waited, nothing lost
        }
    }
}

TEST_F(RecordingWriterTest, AFailedWriteKeepsTheWholeSamplesBeforeIt) {
    ASSERT_EQ(::write(fd_, "HEAD", 4), 4);
    g_writes_allowed = 5;  // 50 bytes: 12 whole samples and half of one
    RecordingWriter w(fd_, 4, 64, 4);
    w.set_write_function(&FillingWrite);
    const std::vector<std::uint8_t> data = Pattern(400, 3);
    bool ok = true;
    for (int i = 0; i < 100 && ok; ++i) ok = w.Append(data.data() + 4 * i, 4);
    EXPECT_EQ(w.Finish(), ENOSPC);
    EXPECT_EQ(w.error(), ENOSPC);
    EXPECT_FALSE(w.Append(data.data(), 4));  // nothing more is taken
    EXPECT_EQ(w.bytes_on_disk(), 4u + 48u);
    const std::vector<std::uint8_t> got = Contents();
    ASSERT_EQ(got.size(), 4u + 48u);
    EXPECT_TRUE(std::equal(got.begin() + 4, got.end(), data.begin()));
}

// A recording fed faster than its disk writes: the main panel's note says
// so, with both rates, while the queue still has room.
TEST_F(RecordingWriterTest, ASlowDiskIsReportedBeforeTheQueueIsFull) {
    RecordingState rs;
    rs.recording_file = fd_;
    rs.recording_name = path_;
    rs.writer = std::make_unique<RecordingWriter>(fd_, 0, 1024, 64);
    rs.writer->set_write_function(&SlowWrite);  // about 32 kB/s
    const std::vector<std::uint8_t> data = Pattern(1024, 9);
    std::string behind;
    const auto start = std::chrono::steady_clock::now();
    // About 100 kB/s offered, in ticks of 20 ms, until the note appears.
    while (behind.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(RecordingWrite(rs, data.data(), data.size()).ok);
        ASSERT_TRUE(RecordingHandOff(rs).ok);
        behind = RecordingBehindText(rs);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(behind.find("writing "), std::string::npos) << behind;
    EXPECT_NE(behind.find("recording needs "), std::string::npos) << behind;
    EXPECT_EQ(rs.writer->figures().waits, 0u);  // said before the decoder ever had to wait
    rs.writer.reset();  // what is queued goes to the file before the test ends
    rs.recording_file = -1;
}

}  // namespace
}  // namespace ostrel
