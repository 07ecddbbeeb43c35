#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "artnet/ArtnetNode.h"

// The log lines for the nodes found and lost, kept readable when someone
// floods the network with forged replies: at most kLinesPerWindow such lines
// every kWindow, then one line that says how many more there were; and a
// full table is told at most once a minute.
class dxNodeLog {
  public:
    typedef std::function<void(const std::string& line)> LogFunction;
    typedef std::chrono::steady_clock Clock;

    static const int kLinesPerWindow = 10;
    static constexpr std::chrono::seconds kWindow{10};
    static constexpr std::chrono::seconds kTableFullInterval{60};

    explicit dxNodeLog(LogFunction log) : m_log(std::move(log)) {}

    // The universe the lines name, as Net:Sub-Net:Universe.
    void SetUniverse(const std::string& universe) { m_universe = universe; }
    void Report(const dxArtnetNode::Event& event, Clock::time_point now);
    // Tells what was held back once its window is over; cheap, for every tick.
    void Flush(Clock::time_point now);

  private:
    void ReportChange(const std::string& line, Clock::time_point now);
    void ReportTurnedAway(const dxArtnetNode::Event& event, Clock::time_point now);

    LogFunction m_log;
    std::string m_universe = "0:0:0";
    bool m_saidNoneLeft = true;  // nothing to say before a first node
    Clock::time_point m_windowEnd;
    int m_linesInWindow = 0;
    uint64_t m_heldBack = 0;
    bool m_toldTableFull = false;
    Clock::time_point m_nextTableFullLine;
    uint64_t m_turnedAway = 0;  // since the last line about it
};

// 4980 as "4,980".
std::string WithThousandsSeparators(uint64_t n);
