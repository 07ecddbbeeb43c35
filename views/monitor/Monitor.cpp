/*
 * Draws the bridge's status on the terminal and lets keys move a cursor, change the number format
 * and pick an interface. Track copies the levels of the interface shown into m_frame and notes
 * when each slot changed; Show reads the keys and calls Draw, which paints header, grid, page line
 * and log from that copy and the status. Track also keeps m_shown within the interfaces there are,
 * and Draw indexes with it, so a status has to go through Track before Show. Draw stores the rows
 * and columns it used, and HandleKey moves the cursor by them at the next key.
 */
#include "views/monitor/Monitor.h"

#include <ncurses.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "net/SafeText.h"

namespace {

const auto kRedrawEvery = std::chrono::milliseconds(100);
const auto kRecent = std::chrono::seconds(1);
const int kLabelWidth = 5;  // "512: "
// The rows that DrawHeader fills, 0 to 3; the grid starts right below them.
const int kHeaderLines = 4;
const int kLogLines = 3;

// Includes the blank after the level. It has to match what FormatLevel and GridRow write, as
// DrawGrid finds a cell in the row's text by this width.
int CellWidth(LevelFormat format) {
    return format == LevelFormat::Hex ? 3 : 4;  // "FF " or "255 "
}

// Adding 127, half of 255, rounds to the nearest: level 1 (0.39 %) gives 227 / 255 = 0, level 2
// (0.78 %) gives 327 / 255 = 1, and 255 gives 100.
int Percent(uint8_t level) {
    return (level * 100 + 127) / 255;
}

const char* FormatName(LevelFormat format) {
    switch (format) {
        case LevelFormat::Decimal:
            return "0-255";
        case LevelFormat::Percent:
            return "percent";
        case LevelFormat::Hex:
            break;
    }
    return "hex";
}

}  // namespace

std::string FormatLevel(uint8_t level, LevelFormat format) {
    char text[8];
    switch (format) {
        case LevelFormat::Decimal:
            std::snprintf(text, sizeof(text), "%3d", level);
            break;
        case LevelFormat::Percent:
            std::snprintf(text, sizeof(text), "%3d", Percent(level));
            break;
        case LevelFormat::Hex:
            std::snprintf(text, sizeof(text), "%02X", level);
            break;
    }
    return text;
}

// Tries the widest row first. At 80 columns decimal levels get 16 a row (5 + 16 * 4 = 69, while 24
// would need 101) and hex gets 24 (5 + 24 * 3 = 77). Below that, 4 is returned however narrow the
// terminal is, and DrawGrid leaves out the cells that do not fit.
int SlotsPerRow(int columns, LevelFormat format) {
    for (int perRow : {32, 24, 16, 12, 8}) {
        if (kLabelWidth + perRow * CellWidth(format) <= columns) return perRow;
    }
    return 4;
}

std::string GridRow(const DmxFrame& frame, int firstSlot, int slotsPerRow, LevelFormat format,
                    bool fromZero) {
    char label[16];
    std::snprintf(label, sizeof(label), "%3d: ", firstSlot + (fromZero ? 0 : 1));
    std::string row = label;
    // The last row may be short: at 24 a row it starts at slot 504 and holds 8.
    for (int i = firstSlot; i < firstSlot + slotsPerRow && i < 512; ++i) {
        row += FormatLevel(frame[i], format) + " ";
    }
    return row;
}

int PageStart(int slot, int slotsPerRow, int rows) {
    // At least one row, so that the division below is never by zero. With 16 slots and 10 rows a
    // page holds 160, and slot 200 is on the page that starts at 160.
    const int perPage = slotsPerRow * std::max(rows, 1);
    return slot / perPage * perPage;
}

std::string Fit(const std::string& line, int columns) {
    // A negative width cast to size_t would be huge and cut nothing, hence the test before it.
    return columns <= 0 ? std::string() : line.substr(0, static_cast<size_t>(columns));
}

// Words for a terminal that may not speak UTF-8: their dash as "-".
std::string AsciiDashes(std::string text) {
    // The dash takes several bytes in UTF-8, so its whole length is replaced and not one
    // character.
    const std::string dash = "\u2014";
    for (size_t at = text.find(dash); at != std::string::npos; at = text.find(dash, at)) {
        text.replace(at, dash.size(), "-");
    }
    return EscapeControlCharacters(text);
}

std::string StateWords(const dxInterfaceStatus& status) {
    return AsciiDashes(StateText(status));
}

// Builds the line back to front: each step puts its words before those already there, so that
// backup, number of sources, warnings and address priority come before the destination. Fit cuts
// at the right, which leaves the most urgent words standing on a narrow terminal. The nodes are
// then appended as far as they fit.
std::string DestinationLine(const dxInterfaceStatus& status, int columns) {
    // A backup that stands by sends nowhere: where it would.
    const bool standingBy = status.backup && !status.backupSending;
    std::string line =
        (standingBy ? "would send to: " : "to: ") + EscapeControlCharacters(status.summary);
    if (!status.addressPriority.empty()) {
        line = "address priority " + EscapeControlCharacters(status.addressPriority) + "; " + line;
    }
    for (const dxSourceStatus& o : status.sources) {
        if (!o.warn) continue;
        const std::string who = o.name.empty() ? o.address : o.address + " " + o.name;
        line = "! " + EscapeControlCharacters(who + ": " + o.outcome) + "; " + line;
    }
    if (!status.sources.empty()) {
        line = std::to_string(status.sources.size()) +
               (status.sources.size() == 1 ? " other source; " : " other sources; ") + line;
    }
    if (status.backup) {
        line = "backup, " + AsciiDashes(BackupText(status)) + ", " +
               std::to_string(status.takeovers) +
               (status.takeovers == 1 ? " takeover; " : " takeovers; ") + line;
    }
    for (size_t i = 0; i < status.nodes.size(); ++i) {
        const std::string node = "  " + EscapeControlCharacters(status.nodes[i].address + " (" +
                                                                status.nodes[i].name + ")");
        const std::string more = "  +" + std::to_string(status.nodes.size() - i - 1) + " more";
        const bool last = i + 1 == status.nodes.size();
        // Unless it is the last one, a node is added only if the "+N more" for those after it fits
        // as well. With 40 columns, 20 characters so far, 12 for the node and 9 for "  +2 more",
        // the sum is 41, so the line ends in "  +3 more" instead.
        if (line.size() + node.size() + (last ? 0 : more.size()) > static_cast<size_t>(columns)) {
            return line + "  +" + std::to_string(status.nodes.size() - i) + " more";
        }
        line += node;
    }
    return line;
}

dxTerminalMonitor::dxTerminalMonitor(long attachedTo) : m_attachedTo(attachedTo) {
    // After initscr() the settings give single keys without Enter or echo, a getch() that returns
    // ERR at once when no key waits, and KEY_ codes for arrows and paging keys. Show's loop relies
    // on that ERR to end.
    initscr();
    cbreak();
    noecho();
    nodelay(stdscr, TRUE);
    keypad(stdscr, TRUE);
    curs_set(0);
}

// Gives the terminal back its normal mode; until then ordinary output would mix with the screen.
dxTerminalMonitor::~dxTerminalMonitor() {
    endwin();
}

void dxTerminalMonitor::Track(const dxBridgeStatus& status, Clock::time_point now) {
    if (status.interfaces.empty()) return;
    m_interfaces = status.interfaces.size();
    // The interfaces may have become fewer since the last status. The subtraction cannot wrap, as
    // an empty list returned above.
    m_shown = std::min(m_shown, m_interfaces - 1);
    const DmxFrame& frame = status.interfaces[m_shown].levels;
    if (m_tracked != m_shown) {
        // Another interface: its levels are not changes.
        std::copy(frame, frame + 512, m_frame);
        // The default time point marks a slot as not changed since this interface came up on the
        // screen; DrawGrid tests for it.
        m_changedAt.fill(Clock::time_point());
        m_tracked = m_shown;
        return;
    }
    for (int i = 0; i < 512; ++i) {
        if (frame[i] != m_frame[i]) {
            m_frame[i] = frame[i];
            m_changedAt[i] = now;
        }
    }
}

// An ssh drop or a closed terminal window: standard input hangs up, or is
// no terminal any more. getch() cannot tell that from "no key".
static bool TerminalGone() {
    pollfd in = {STDIN_FILENO, POLLIN, 0};
    // A timeout of 0 only asks and never waits. poll() reports a hangup or an error in revents
    // without being asked for it.
    if (poll(&in, 1, 0) < 0) return true;
    return (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || !isatty(STDIN_FILENO);
}

// The keys are read before anything else is decided, so q works even while the status has no
// interface.
bool dxTerminalMonitor::Show(const dxBridgeStatus& status, Clock::time_point now) {
    if (TerminalGone()) return false;
    bool redraw = false;
    for (int key = getch(); key != ERR; key = getch()) {
        if (!HandleKey(key, m_perRow, m_rows)) return false;
        redraw = true;  // a key, or KEY_RESIZE: ncurses has taken the new size
    }
    if (status.interfaces.empty()) return true;
    // A key may just have picked another interface; without this its header would stand above the
    // levels of the former one.
    if (m_tracked != m_shown) Track(status, now);
    // Levels alone redraw at most every kRedrawEvery, while a key shows its effect at once.
    if (!redraw && now - m_lastDraw < kRedrawEvery) return true;
    m_lastDraw = now;
    Draw(status, now);
    return true;
}

bool dxTerminalMonitor::HandleKey(int key, int perRow, int rows) {
    // The same page size as in PageStart, so that PgUp and PgDn keep the cursor's place on the
    // page.
    const int page = perRow * std::max(rows, 1);
    switch (key) {
        case 'q':
        case 'Q':
            return false;
        case KEY_LEFT:
        case 'h':
            m_cursor -= 1;
            break;
        case KEY_RIGHT:
        case 'l':
            m_cursor += 1;
            break;
        case KEY_UP:
        case 'k':
            m_cursor -= perRow;
            break;
        case KEY_DOWN:
        case 'j':
            m_cursor += perRow;
            break;
        case KEY_PPAGE:
            m_cursor -= page;
            break;
        case KEY_NPAGE:
            m_cursor += page;
            break;
        case KEY_HOME:
            m_cursor = 0;
            break;
        case KEY_END:
            m_cursor = 511;
            break;
        case 'm':
            m_format = m_format == LevelFormat::Decimal   ? LevelFormat::Percent
                       : m_format == LevelFormat::Percent ? LevelFormat::Hex
                                                          : LevelFormat::Decimal;
            break;
        case 'n':
            m_fromZero = !m_fromZero;
            break;
        case '\t':
            // Goes round to the first after the last; the test keeps the remainder from dividing
            // by zero before a status has been tracked.
            m_shown = m_interfaces == 0 ? 0 : (m_shown + 1) % m_interfaces;
            break;
        default:
            if (key >= '1' && key <= '9' && static_cast<size_t>(key - '1') < m_interfaces) {
                m_shown = static_cast<size_t>(key - '1');
            }
            break;
    }
    // The moves above may leave the range, and this one place brings them back: PgUp on the first
    // page lands on slot 0. m_frame and m_changedAt are indexed with the cursor, so it has to stay
    // within 0 to 511.
    m_cursor = std::min(std::max(m_cursor, 0), 511);
    return true;
}

// Everything is drawn anew into ncurses' buffer; refresh() sends only what
// differs from the screen, so a redraw costs the changed cells.
void dxTerminalMonitor::Draw(const dxBridgeStatus& status, Clock::time_point now) {
    const dxInterfaceStatus& shown = status.interfaces[m_shown];
    erase();
    m_perRow = SlotsPerRow(COLS, m_format);
    const int logLines = std::min<int>(kLogLines, static_cast<int>(status.log.size()));
    // What header, page line and log leave over: 24 lines with 3 log lines give 24 - 4 - 1 - 3 =
    // 16 rows, so 256 slots at 16 a row. Never less than one, however low the terminal is.
    m_rows = std::max(1, LINES - kHeaderLines - 1 - logLines);
    DrawHeader(status, shown);
    const int slots = DrawGrid(kHeaderLines, m_rows, m_perRow, shown.connected, now);
    const int first = PageStart(m_cursor, m_perRow, m_rows);
    const int base = m_fromZero ? 0 : 1;
    char page[96];
    std::snprintf(page, sizeof(page), "slots %d-%d of %d-%d   PgUp/PgDn: other slots", first + base,
                  first + slots - 1 + base, base, 511 + base);
    mvaddstr(kHeaderLines + m_rows, 0, Fit(page, COLS).c_str());
    // The newest lines are at the end of the log: of 5 lines the last 3 are shown, from index 2.
    const size_t from = status.log.size() - static_cast<size_t>(logLines);
    for (int i = 0; i < logLines; ++i) {
        const std::string line = EscapeControlCharacters(status.log[from + static_cast<size_t>(i)]);
        mvaddstr(kHeaderLines + m_rows + 1 + i, 0, Fit(line, COLS).c_str());
    }
    refresh();
}

// Four lines, each short enough for 80 columns; narrower terminals get
// them shortened, never wrapped.
// With several interfaces the first line starts with which one it shows.
void dxTerminalMonitor::DrawHeader(const dxBridgeStatus& status, const dxInterfaceStatus& shown) {
    char line[256];
    std::string which;
    if (status.interfaces.size() > 1) {
        which = std::to_string(m_shown + 1) + "/" + std::to_string(status.interfaces.size()) + " " +
                EscapeControlCharacters(shown.name) + ": ";
    }
    std::snprintf(line, sizeof(line), "%s%s  universe %s  %.0f packets/s", which.c_str(),
                  StateWords(shown).c_str(), PortAddressText(shown.net, shown.universe).c_str(),
                  shown.packetsPerSecond);
    mvaddstr(0, 0, Fit(line, COLS).c_str());
    const std::string who = m_attachedTo != 0
                                ? "watching the running bridge, pid " + std::to_string(m_attachedTo)
                                : std::string("a bridge of its own (none was running)");
    // In short, as the line is narrow: "sync 7000+ArtSync".
    std::string sync;
    if (status.syncUniverse != 0) sync = std::to_string(status.syncUniverse);
    if (status.artsync) sync += std::string(sync.empty() ? "" : "+") + "ArtSync";
    if (!sync.empty()) sync = "   sync " + sync;
    mvaddstr(1, 0, Fit(who + "   q quits" + sync, COLS).c_str());
    mvaddstr(2, 0, Fit(DestinationLine(shown, COLS), COLS).c_str());
    // Taken from the tracked copy, as the grid is, so that both show the same value.
    const uint8_t level = m_frame[m_cursor];
    // The number after "n from" is the one that the key would switch to, not the present one.
    std::snprintf(line, sizeof(line), "slot %d: %d = %d%% = %02X   arrows, m %s, n from %d%s",
                  m_cursor + (m_fromZero ? 0 : 1), level, Percent(level), level,
                  FormatName(m_format), m_fromZero ? 1 : 0,
                  status.interfaces.size() > 1 ? ", Tab" : "");
    mvaddstr(3, 0, Fit(line, COLS).c_str());
}

// The page that holds the cursor, whole rows only; returns how many slots it shows.
int dxTerminalMonitor::DrawGrid(int top, int rows, int perRow, bool connected,
                                Clock::time_point now) {
    const int first = PageStart(m_cursor, perRow, rows);
    const int cell = CellWidth(m_format);
    int shown = 0;
    if (!connected) attron(A_DIM);
    for (int r = 0; r < rows && first + r * perRow < 512; ++r) {
        const int start = first + r * perRow;
        const std::string row = GridRow(m_frame, start, perRow, m_format, m_fromZero);
        mvaddstr(top + r, 0, Fit(row.substr(0, kLabelWidth), COLS).c_str());
        for (int i = start; i < start + perRow && i < 512; ++i, ++shown) {
            const int x = kLabelWidth + (i - start) * cell;
            // The blank after the last cell may fall off the edge, the level itself may not.
            if (x + cell - 1 > COLS) break;
            const bool recent =
                m_changedAt[i] != Clock::time_point() && now - m_changedAt[i] < kRecent;
            // Levels of an interface that is not connected are old, so they are not marked as
            // recent; the cursor is marked either way.
            const int look =
                (recent && connected ? A_REVERSE : 0) | (i == m_cursor ? A_UNDERLINE | A_BOLD : 0);
            if (look) attron(look);
            // The row's text and the screen share their columns, so x is the place in both. One
            // character less than the cell keeps the blank out of the highlight.
            mvaddnstr(top + r, x, row.c_str() + x, cell - 1);
            if (look) attroff(look);
        }
    }
    if (!connected) attroff(A_DIM);
    return shown;
}
