#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "bridge/EngineListener.h"
#include "views/log/NodeLog.h"
#include "views/log/StateLog.h"
#include "views/log/ThrottledCount.h"

// The bridge's log as a view of its engine: one line per change of state
// (dxStateLog), the nodes found and lost (dxNodeLog), the port, where sACN
// goes, and what happens often told at most once a minute (skipped ticks,
// refused datagrams). With `verbose`, one line a second of the counters.
class dxBridgeLog : public dxEngineListener {
  public:
    typedef std::function<void(const std::string& line)> LogFunction;
    typedef std::chrono::steady_clock Clock;

    explicit dxBridgeLog(LogFunction log);

    // From any thread; the next count line follows it.
    void SetVerbose(bool verbose) { m_verbose = verbose; }
    // Where the sACN CID is kept, for the line that tells of a clone; before
    // the engine starts.
    void SetCidFile(const std::string& path) { m_cidFile = path; }

    void OnEvent(const Event& event, const dxEngineState& state) override;
    void OnStateChanged(const dxEngineState& state) override;
    void OnTick(uint64_t ticks, const dxBridgeCounters& counters) override;

    // Ticks that the clock had to skip because a tick or the system ran
    // late: logged at most once a minute, with their count.
    void ReportSkippedTicks(uint64_t skipped, Clock::time_point now);

  private:
    void ReportNodesChosen(const dxEngineState& state);
    void ReportRefusedSends(uint64_t refused, Clock::time_point now);
    void ReportRefusedSacn(uint64_t refused, Clock::time_point now);
    void ReportCounters(const dxBridgeCounters& counters);
    void ReportSource(const Event& event);
    void FlushHeldSourceLines(Clock::time_point now);

    LogFunction m_log;
    std::atomic<bool> m_verbose{false};
    dxStateLog m_stateLog;
    bool m_toldBackup = false;
    bool m_toldDeaf = false;
    bool m_toldUnheard = false;
    bool m_toldClash = false;
    std::string m_cidFile;
    dxNodeLog m_nodeLog;
    dxThrottledCount m_skippedTicks;
    dxThrottledCount m_refusedSends;
    int m_lastSendError = 0;
    dxThrottledCount m_refusedSacn;
    int m_lastSacnError = 0;
    uint32_t m_sacnRefusedTo = 0;
    bool m_sacnInterfaceNamed = false;
    dxBridgeCounters m_countersAtLastSecond;
    // Lines of other sources: at most kSourceLines every kSourceWindow, then
    // a count of those held back.
    static const int kSourceLines = 10;
    static constexpr std::chrono::seconds kSourceWindow{10};
    Clock::time_point m_sourceWindowStart;
    int m_sourceLinesInWindow = 0;
    uint64_t m_sourceLinesHeld = 0;
};
