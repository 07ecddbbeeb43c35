/*
 * Turns node events into log lines and limits how many of them come out. Report sorts the events:
 * nodes found or lost go through ReportChange, which counts lines per window, and nodes turned
 * away go through ReportTurnedAway, which keeps a timer of its own. Flush closes a window that is
 * over and tells the held-back count, so it has to be called between events too, or that count
 * waits for the next node found or lost.
 */
#include "views/log/NodeLog.h"

#include "artnet/NodeTable.h"
#include "net/Ipv4Text.h"

constexpr std::chrono::seconds dxNodeLog::kWindow;
constexpr std::chrono::seconds dxNodeLog::kTableFullInterval;

std::string WithThousandsSeparators(uint64_t n) {
    std::string digits = std::to_string(n);
    // Goes from the right, so that an insertion does not shift the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

void dxNodeLog::Report(const dxArtnetNode::Event& event, Clock::time_point now) {
    typedef dxArtnetNode::Event::Kind Kind;
    const std::string address = DottedQuad(event.node.address);
    switch (event.kind) {
        case Kind::Found:
            m_saidNoneLeft = false;
            ReportChange("node " + address + " (" + event.node.shortName + ") wants universe " +
                             m_universe + "; sending to it",
                         now);
            break;
        case Kind::Lost:
            ReportChange("node " + address + " stopped answering", now);
            // Not held back: it tells that nothing is sent any more.
            if (event.nodesLeft == 0 && !m_saidNoneLeft) {
                m_saidNoneLeft = true;
                m_log("no node wants universe " + m_universe + " any more; nothing is sent");
            }
            break;
        case Kind::TurnedAway:
            ReportTurnedAway(event, now);
            break;
    }
}

void dxNodeLog::ReportChange(const std::string& line, Clock::time_point now) {
    // An old window is closed first, so that its summary comes before this line and the count
    // starts again from 0.
    Flush(now);
    if (m_linesInWindow == 0) m_windowEnd = now + kWindow;
    if (m_linesInWindow < kLinesPerWindow) {
        ++m_linesInWindow;
        m_log(line);
    } else {
        ++m_heldBack;
    }
}

void dxNodeLog::ReportTurnedAway(const dxArtnetNode::Event& event, Clock::time_point now) {
    ++m_turnedAway;
    // The reply is already counted above, so the next line that is told includes the silent ones.
    if (m_toldTableFull && now < m_nextTableFullLine) return;
    const std::string capacity = std::to_string(dxNodeTable::kCapacity);
    if (!m_toldTableFull) {
        m_log("node table full (" + capacity + " nodes want universe " + m_universe +
              "): new nodes are ignored, the first " + DottedQuad(event.node.address) + " (" +
              event.node.shortName + ")");
    } else {
        m_log("node table still full (" + capacity +
              " nodes): " + WithThousandsSeparators(m_turnedAway) +
              " replies from new nodes ignored since the last report");
    }
    m_toldTableFull = true;
    m_nextTableFullLine = now + kTableFullInterval;
    m_turnedAway = 0;
}

void dxNodeLog::Flush(Clock::time_point now) {
    // With no line counted no window is open, and m_windowEnd means nothing.
    if (m_linesInWindow == 0 || now < m_windowEnd) return;
    if (m_heldBack > 0) {
        m_log("… and " + WithThousandsSeparators(m_heldBack) + " more nodes found or lost");
    }
    m_linesInWindow = 0;
    m_heldBack = 0;
}
