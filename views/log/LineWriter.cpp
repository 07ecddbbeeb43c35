/*
 * Decouples logging from a slow or blocked output: Add queues a line and returns, and a background
 * thread in Run writes it. When the queue is full, lines are dropped and counted, and the count is
 * queued as a line of its own once there is room.
 */
#include "views/log/LineWriter.h"

#include <thread>

constexpr std::chrono::seconds dxLineWriter::kDrainAtExit;

// Owned jointly by the writer and its detached thread, so the thread can still use it after the
// writer is destroyed.
struct dxLineWriter::Shared {
    explicit Shared(WriteFunction w, size_t c) : write(std::move(w)), capacity(c) {}

    const WriteFunction write;
    const size_t capacity;
    std::mutex mutex;
    std::condition_variable added;    // a line, or the end
    std::condition_variable written;  // the queue emptied
    std::deque<std::string> lines;
    // Without it Drain would see an empty queue and return while the last line was still being
    // written.
    bool writing = false;  // a line taken from the queue is being written
    uint64_t dropped = 0;
    uint64_t droppedUntold = 0;
    bool stop = false;
};

std::string DroppedLinesText(uint64_t dropped) {
    return "warning: " + std::to_string(dropped) + (dropped == 1 ? " log line" : " log lines") +
           " dropped: the log's output was not being read";
}

// With the lock held: the line that tells of lines dropped since the last.
void dxLineWriter::QueueDroppedCount(Shared& s) {
    if (s.droppedUntold == 0) return;
    s.lines.push_back(DroppedLinesText(s.droppedUntold));
    s.droppedUntold = 0;
}

// At least 2 places: one for the count of dropped lines and one for the line that follows it.
dxLineWriter::dxLineWriter(WriteFunction write, size_t capacity)
    : m_shared(std::make_shared<Shared>(std::move(write), capacity < 2 ? 2 : capacity)) {
    // Detached, not joined, so that a write that never returns cannot hang the destructor, which
    // waits kDrainAtExit at most for the queue.
    std::thread(Run, m_shared).detach();
}

dxLineWriter::~dxLineWriter() {
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        QueueDroppedCount(*m_shared);
        m_shared->added.notify_one();
    }
    Drain(kDrainAtExit);
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->added.notify_all();
}

void dxLineWriter::Add(const std::string& line) {
    Shared& s = *m_shared;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // One place is kept for the line that tells of the dropped ones.
        const size_t room = s.droppedUntold > 0 ? s.capacity - 1 : s.capacity;
        // With capacity 4, a drop lowers room to 3. The next line is accepted at 2 queued, and
        // with the count before it fills the queue to exactly 4.
        if (s.lines.size() >= room) {
            ++s.dropped;
            ++s.droppedUntold;
            return;
        }
        QueueDroppedCount(s);
        s.lines.push_back(line);
    }
    s.added.notify_one();
}

bool dxLineWriter::Drain(std::chrono::milliseconds timeout) {
    Shared& s = *m_shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.written.wait_for(lock, timeout, [&s] { return s.lines.empty() && !s.writing; });
}

uint64_t dxLineWriter::Dropped() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->dropped;
}

void dxLineWriter::Run(std::shared_ptr<Shared> shared) {
    Shared& s = *shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.added.wait(lock, [&s] { return s.stop || !s.lines.empty(); });
        // Stop alone does not end the loop: lines still queued are written first.
        if (s.lines.empty()) return;  // stopped, and all written
        const std::string line = std::move(s.lines.front());
        s.lines.pop_front();
        s.writing = true;
        // Written without the lock, so that Add and Drain's timeout are not held up by the output.
        lock.unlock();
        s.write(line);
        lock.lock();
        s.writing = false;
        if (s.lines.empty()) s.written.notify_all();
    }
}
