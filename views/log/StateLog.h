#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dmx/DmxFrame.h"
#include "net/Destination.h"

// What the headless bridge reports about, read after every tick.
struct dxBridgeState {
    bool connected = false;
    bool answeringWrongly = false;
    int32_t firmwareVersion = 0;  // BCD, while connected
    UniverseCode universe = 0;
    uint8_t net = 0;
    // The destination has lines of its own (the nodes, sACN multicast): no
    // "destination" line for it here.
    bool nodesChoice = false;
    std::string openFailure;  // an interface present that cannot be opened: where, and why
    dxDestination::Snapshot destination;
};

// Turns the bridge's state into one line per change, and nothing while
// nothing changes. The first report describes everything once.
class dxStateLog {
  public:
    std::vector<std::string> Report(const dxBridgeState& state);

    // "1.02" for BCD 0x0102.
    static std::string FormatVersion(int32_t bcd);

  private:
    void ReportInterface(const dxBridgeState& state, std::vector<std::string>* lines);
    static std::string OpenFailureLine(const std::string& failure);
    void ReportDestination(const dxDestination::Snapshot& destination,
                           std::vector<std::string>* lines);

    bool m_first = true;
    dxBridgeState m_last;
};
