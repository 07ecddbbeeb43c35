#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "bridge/DmxPort.h"

// What the live monitor shows, gathered from the bridge once per tick.
struct dxMonitorView {
    bool connected = false;
    UniverseCode universe = 0;
    std::string destination;         // the destination, or how the nodes are chosen
    std::vector<std::string> nodes;  // the nodes sent to, with the nodes choice
    double packetsPerSecond = 0;
};

// The 512 levels as rows of hexadecimal values: 32, 24, 16 or 8 a row,
// whichever fits `columns`, each row led by the number of its first slot.
int SlotsPerRow(int columns);
std::string GridRow(const DmxFrame& frame, int firstSlot, int slotsPerRow);

// A full-screen view in the terminal (ncurses) for a technician asking "is
// the desk's DMX coming in, and where is it going?": the levels, with the
// ones that changed in the last second highlighted, the interface, the
// destination or nodes, packets a second, and the last log lines. It redraws
// at most ten times a second and follows the terminal's size.
class dxTerminalMonitor {
  public:
    typedef std::chrono::steady_clock Clock;

    dxTerminalMonitor();
    ~dxTerminalMonitor();
    dxTerminalMonitor(const dxTerminalMonitor&) = delete;
    dxTerminalMonitor& operator=(const dxTerminalMonitor&) = delete;

    // Notes which slots changed; cheap, for every tick.
    void Track(const DmxFrame& frame, Clock::time_point now);
    void AddLogLine(const std::string& line);
    // Redraws when a tenth of a second has passed since the last time, or
    // the terminal changed size. Returns false once the user pressed q.
    bool Show(const dxMonitorView& view, Clock::time_point now);

  private:
    void Draw(const dxMonitorView& view, Clock::time_point now);

    DmxFrame m_frame = {};
    std::array<Clock::time_point, 512> m_changedAt{};
    std::deque<std::string> m_log;
    Clock::time_point m_lastDraw{};
};
