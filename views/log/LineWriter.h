#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Writes log lines from a thread of its own, so that whoever logs (an
// engine's thread, the thread that feeds systemd's watchdog) never waits on
// standard output: a stalled journal, a pipe that nobody reads, a terminal
// after Ctrl-S. Lines wait in a bounded queue. A line that finds the queue
// full is dropped, and the next line that fits is preceded by one that says
// how many were.
class dxLineWriter {
  public:
    // Writes one line wherever the lines go; it may block, on the writer's
    // own thread only.
    typedef std::function<void(const std::string& line)> WriteFunction;

    explicit dxLineWriter(WriteFunction write, size_t capacity = kDefaultCapacity);
    // Gives the queue up to `kDrainAtExit` to empty. A writer still blocked
    // then is left behind: the process that ends takes it with it.
    ~dxLineWriter();
    dxLineWriter(const dxLineWriter&) = delete;
    dxLineWriter& operator=(const dxLineWriter&) = delete;

    // From any thread; never waits for the line to be written.
    void Add(const std::string& line);
    // Waits until every line added so far is written, up to `timeout`.
    bool Drain(std::chrono::milliseconds timeout);
    // Lines dropped so far.
    uint64_t Dropped() const;

    // Lines waiting behind an output that takes none. The output has a
    // buffer of its own before it stalls (a pipe's is 64 KiB), so a queue
    // that fills is one that nobody reads.
    static const size_t kDefaultCapacity = 64;
    static constexpr std::chrono::seconds kDrainAtExit{2};

  private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);
    static void QueueDroppedCount(Shared& shared);

    // Shared with the writer's thread, which may outlive this object.
    std::shared_ptr<Shared> m_shared;
};

// The words of the line that stands for dropped ones.
std::string DroppedLinesText(uint64_t dropped);
