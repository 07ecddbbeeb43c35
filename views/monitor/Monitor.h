#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "dmx/DmxFrame.h"
#include "views/status/BridgeStatus.h"

// How levels are shown: decimal 0-255 (as desks show them), percent, or
// hexadecimal; `m` cycles through them.
enum class LevelFormat { Decimal, Percent, Hex };

std::string FormatLevel(uint8_t level, LevelFormat format);
// How many levels a grid row holds at `columns`: 32, 24, 16, 12, 8 or 4,
// whichever fits with the row's label.
int SlotsPerRow(int columns, LevelFormat format);
// One row of the grid, led by the number of its first slot: counted from 1,
// as lighting people count channels, or from 0.
std::string GridRow(const DmxFrame& frame, int firstSlot, int slotsPerRow, LevelFormat format,
                    bool fromZero);
// The first slot of the page that shows `slot`, with `rows` rows a page.
int PageStart(int slot, int slotsPerRow, int rows);
// A line cut to `columns`, never wrapped.
std::string Fit(const std::string& line, int columns);
// "to: <destination>  <node>  <node>  +3 more", as many nodes as fit.
std::string DestinationLine(const dxInterfaceStatus& status, int columns);

// Whether ncurses can drive standard output: a terminal, with a TERM that
// it knows. `why` says what is missing otherwise.
bool TerminalUsable(std::string* why);

// A full-screen view in the terminal (ncurses) for a technician asking "is
// the desk's DMX coming in, and where is it going?": the levels of one
// page, those that changed in the last second highlighted (dimmed while the
// interface is not connected: they are the last ones received), a cursor
// that reads one slot in all three forms, the interface, the destination or
// nodes, packets a second, and the last log lines. It redraws at most ten
// times a second and follows the terminal's size; the header is cut to the
// width, never wrapped.
//
// Keys: arrows or h/j/k/l move the cursor, Home and End, PgUp and PgDn turn
// pages, m changes the form of the levels, n counts slots from 0 or 1, Tab
// or the digits 1-9 show another interface of a bridge with several, q
// quits.
class dxTerminalMonitor {
  public:
    typedef std::chrono::steady_clock Clock;

    // `attachedTo`: the pid of the running bridge watched, 0 for our own.
    explicit dxTerminalMonitor(long attachedTo);
    ~dxTerminalMonitor();
    dxTerminalMonitor(const dxTerminalMonitor&) = delete;
    dxTerminalMonitor& operator=(const dxTerminalMonitor&) = delete;

    // Notes which slots of the interface shown changed; cheap, for every tick.
    void Track(const dxBridgeStatus& status, Clock::time_point now);
    // Reads the keys; redraws when a tenth of a second has passed since the
    // last time, a key was pressed or the terminal changed size. Returns
    // false once the user pressed q, or when the terminal has gone.
    bool Show(const dxBridgeStatus& status, Clock::time_point now);

  private:
    // False for q.
    bool HandleKey(int key, int slotsPerRow, int rows);
    void Draw(const dxBridgeStatus& status, Clock::time_point now);
    void DrawHeader(const dxBridgeStatus& status, const dxInterfaceStatus& shown);
    int DrawGrid(int top, int rows, int perRow, bool connected, Clock::time_point now);

    long m_attachedTo;
    DmxFrame m_frame = {};
    std::array<Clock::time_point, 512> m_changedAt{};
    Clock::time_point m_lastDraw{};
    int m_cursor = 0;
    LevelFormat m_format = LevelFormat::Decimal;
    bool m_fromZero = false;
    int m_perRow = 16;
    int m_rows = 1;
    size_t m_shown = 0;  // which interface
    size_t m_tracked = 0;
    size_t m_interfaces = 0;
};
