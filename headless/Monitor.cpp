/*
 * Keeps a copy of the 512 levels with the time each last changed, and paints them with the status
 * and log lines through ncurses. Track and AddLogLine only store; Show reads the keys, decides
 * whether a redraw is due and then calls Draw. The constructor and destructor switch the terminal
 * into and out of ncurses' mode, so every other call belongs between them.
 */
#include "headless/Monitor.h"

#include <ncurses.h>

#include <cstdio>

namespace {

const auto kRedrawEvery = std::chrono::milliseconds(100);
const auto kRecent = std::chrono::seconds(1);
const size_t kLogLines = 4;
const int kLabelWidth = 5;  // "512: "

}  // namespace

// A row needs 5 + 3 * perRow columns: 101 for 32 slots, 77 for 24, 53 for 16. An 80-column
// terminal therefore gets 24; anything under 53 gets 8, even where that does not fit.
int SlotsPerRow(int columns) {
    for (int perRow : {32, 24, 16}) {
        if (kLabelWidth + perRow * 3 <= columns) return perRow;
    }
    return 8;
}

std::string GridRow(const DmxFrame& frame, int firstSlot, int slotsPerRow) {
    char label[16];
    std::snprintf(label, sizeof(label), "%3d: ", firstSlot + 1);
    std::string row = label;
    for (int i = firstSlot; i < firstSlot + slotsPerRow && i < 512; ++i) {
        char value[4];
        std::snprintf(value, sizeof(value), "%02X ", frame[i]);
        row += value;
    }
    return row;
}

dxTerminalMonitor::dxTerminalMonitor() {
    initscr();
    cbreak();
    noecho();
    // Makes getch() return ERR at once when no key waits, so that Show can empty the queue without
    // holding up the tick.
    nodelay(stdscr, TRUE);
    keypad(stdscr, TRUE);
    curs_set(0);
}

dxTerminalMonitor::~dxTerminalMonitor() {
    endwin();
}

void dxTerminalMonitor::Track(const DmxFrame& frame, Clock::time_point now) {
    for (int i = 0; i < 512; ++i) {
        // m_frame starts at zero, so the first frame marks just its non-zero slots as changed.
        if (frame[i] != m_frame[i]) {
            m_frame[i] = frame[i];
            m_changedAt[i] = now;
        }
    }
}

void dxTerminalMonitor::AddLogLine(const std::string& line) {
    m_log.push_back(line);
    while (m_log.size() > kLogLines) m_log.pop_front();
}

bool dxTerminalMonitor::Show(const dxMonitorView& view, Clock::time_point now) {
    bool resized = false;
    for (int key = getch(); key != ERR; key = getch()) {
        if (key == 'q' || key == 'Q') return false;
        if (key == KEY_RESIZE) resized = true;  // ncurses has taken the new size
    }
    // A resize skips the wait, because the layout depends on LINES and COLS.
    if (!resized && now - m_lastDraw < kRedrawEvery) return true;
    m_lastDraw = now;
    Draw(view, now);
    return true;
}

// Everything is drawn anew into ncurses' buffer; refresh() sends only what
// differs from the screen, so a redraw costs the changed cells.
void dxTerminalMonitor::Draw(const dxMonitorView& view, Clock::time_point now) {
    erase();
    int line = 0;
    mvprintw(line++, 0,
             "Veldrin Interface   interface: %s   universe %02X   %.1f packets/s   (q quits)",
             view.connected ? "Connected" : "NOT Connected", view.universe & 0xFF,
             view.packetsPerSecond);
    std::string whereTo = "destination: " + view.destination;
    for (const std::string& node : view.nodes) whereTo += "  " + node;
    mvaddnstr(line++, 0, whereTo.c_str(), COLS);
    ++line;

    const int perRow = SlotsPerRow(COLS);
    const int gridRows = (512 + perRow - 1) / perRow;
    // Rows left after the header, the log and one blank line: 24 - 3 - 4 - 1 = 16 on a 24-line
    // terminal with a full log. It can be negative; then no levels are drawn.
    const int room = LINES - line - static_cast<int>(m_log.size()) - 1;
    for (int r = 0; r < gridRows && r < room; ++r) {
        const int first = r * perRow;
        const std::string row = GridRow(m_frame, first, perRow);
        mvaddnstr(line, 0, row.c_str(), kLabelWidth);
        for (int i = first; i < first + perRow && i < 512; ++i) {
            // The default time point means "never changed"; such a slot is not highlighted,
            // whatever the clock reads.
            const bool recent =
                m_changedAt[i] != Clock::time_point() && now - m_changedAt[i] < kRecent;
            if (recent) attron(A_REVERSE);
            // Two characters of the slot's three, so the gap between values is not reversed.
            mvaddnstr(line, kLabelWidth + (i - first) * 3,
                      row.c_str() + kLabelWidth + (i - first) * 3, 2);
            if (recent) attroff(A_REVERSE);
        }
        ++line;
    }
    if (gridRows > room && room > 0)
        mvaddstr(line - 1, 0, "(more levels below: enlarge the terminal)");
    ++line;
    for (const std::string& entry : m_log) mvaddnstr(line++, 0, entry.c_str(), COLS);
    refresh();
}
