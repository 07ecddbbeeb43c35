// The log writer: whoever logs never waits on the output, lines that find
// the queue full are dropped and counted, and the count is told in order.

#include "views/log/LineWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// An output that takes lines only while it is open, as a pipe that nobody
// reads takes none.
struct Valve {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;  // writes blocked now
    std::vector<std::string> lines;

    void Write(const std::string& line) {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        --waiting;
        lines.push_back(line);
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool WaitForBlockedWrite() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return waiting > 0; });
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

dxLineWriter::WriteFunction Into(const std::shared_ptr<Valve>& valve) {
    return [valve](const std::string& line) { valve->Write(line); };
}

TEST(LineWriterTest, WritesEveryLineInOrder) {
    auto valve = std::make_shared<Valve>();
    valve->Open();
    dxLineWriter writer(Into(valve), 8);
    for (int i = 0; i < 5; ++i) writer.Add("line " + std::to_string(i));
    ASSERT_TRUE(writer.Drain(std::chrono::seconds(10)));
    EXPECT_EQ((std::vector<std::string>{"line 0", "line 1", "line 2", "line 3", "line 4"}),
              valve->Lines());
    EXPECT_EQ(0u, writer.Dropped());
}

TEST(LineWriterTest, AStalledOutputDropsLinesAndALaterLineSaysHowMany) {
    auto valve = std::make_shared<Valve>();
    dxLineWriter writer(Into(valve), 4);
    writer.Add("first");  // taken by the writer, which blocks on it
    ASSERT_TRUE(valve->WaitForBlockedWrite());
    // None of these waits: four fit in the queue, the rest are dropped.
    for (int i = 0; i < 1000; ++i) writer.Add("queued " + std::to_string(i));
    EXPECT_FALSE(writer.Drain(std::chrono::milliseconds(50)));
    EXPECT_EQ(996u, writer.Dropped());

    valve->Open();
    ASSERT_TRUE(writer.Drain(std::chrono::seconds(10)));
    writer.Add("after");
    ASSERT_TRUE(writer.Drain(std::chrono::seconds(10)));
    EXPECT_EQ((std::vector<std::string>{
                  "first", "queued 0", "queued 1", "queued 2", "queued 3",
                  "warning: 996 log lines dropped: the log's output was not being read", "after"}),
              valve->Lines());
}

TEST(LineWriterTest, TheCountIsToldAtTheEndWhenNoLineFollows) {
    auto valve = std::make_shared<Valve>();
    {
        dxLineWriter writer(Into(valve), 2);
        writer.Add("a");
        ASSERT_TRUE(valve->WaitForBlockedWrite());
        writer.Add("b");
        writer.Add("c");
        writer.Add("d");  // dropped
        valve->Open();
    }
    const std::vector<std::string> lines = valve->Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(DroppedLinesText(1), lines.back());
    EXPECT_EQ("warning: 1 log line dropped: the log's output was not being read", lines.back());
}

TEST(LineWriterTest, AnOutputThatNeverTakesALineDoesNotHoldUpTheEnd) {
    auto valve = std::make_shared<Valve>();
    const auto start = std::chrono::steady_clock::now();
    {
        dxLineWriter writer(Into(valve), 4);
        writer.Add("never written");
        ASSERT_TRUE(valve->WaitForBlockedWrite());
    }
    // The end gave the output its time and went on; the writer's thread
    // (blocked in the valve) is left behind, as at a process's exit.
    EXPECT_GE(std::chrono::steady_clock::now() - start, dxLineWriter::kDrainAtExit);
    valve->Open();  // lets the thread end before the test's process does
}

}  // namespace
