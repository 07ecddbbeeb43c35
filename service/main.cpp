// veldrin-bridge: the bridge without a window, for machines without a display
// and for running as a service.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
// winsock2.h before windows.h, which would pull in the older winsock.h.
#include <io.h>
#include <windows.h>
#include <wx/app.h>
#include <wx/init.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "net/SafeText.h"
#include "service/BridgeService.h"
#include "service/ServiceOptions.h"
#include "views/log/LineWriter.h"
#ifdef _WIN32
#include "settings/SettingsStore.h"
#endif

namespace {

std::atomic<bool> g_stop{false};
std::atomic<bool> g_reload{false};

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD) {
    g_stop = true;
    return TRUE;
}
#else
void OnStopSignal(int) {
    g_stop = true;
}

void OnHangUp(int) {
    g_reload = true;
}
#endif

// Ctrl+C and SIGTERM end the bridge; SIGHUP reads its settings again, as a
// daemon's does, instead of ending it. For a program on a terminal
// (--monitor, --status) SIGHUP means the terminal has gone: it ends them.
void HandleSignals(bool hangUpEnds) {
#ifdef _WIN32
    (void)hangUpEnds;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = hangUpEnds ? OnStopSignal : OnHangUp;
    sigaction(SIGHUP, &action, nullptr);
#endif
}

// Whether standard output is the journal (systemd says so in JOURNAL_STREAM
// as "device:inode" of the stream it gave us): then each line starts with its
// priority, which the journal reads and takes off.
bool OutputIsTheJournal() {
#ifdef _WIN32
    return false;
#else
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0, inode = 0;
    struct stat out;
    if (stream == nullptr || std::sscanf(stream, "%llu:%llu", &device, &inode) != 2 ||
        fstat(fileno(stdout), &out) != 0) {
        return false;
    }
    return out.st_dev == device && out.st_ino == inode;
#endif
}

const bool g_toJournal = OutputIsTheJournal();

// <3> error, <4> warning, <6> information, by the line's own first word.
const char* JournalPriority(const std::string& line) {
    if (line.compare(0, 7, "error: ") == 0) return "<3>";
    if (line.compare(0, 9, "warning: ") == 0) return "<4>";
    return "<6>";
}

// A line as it is written. Control characters are escaped, so that nothing
// a line quotes (a node's name, a host name) can start a line of its own or
// steer the terminal.
std::string LineText(const std::string& line) {
    return (g_toJournal ? JournalPriority(line) : "") + EscapeControlCharacters(line) + "\n";
}

// One line at a time, at once: a service's log and a pipe both see each line
// as it happens.
void WriteLine(const std::string& line) {
    std::fputs(LineText(line).c_str(), stdout);
    std::fflush(stdout);
}

// The same past the C library's stream, for the log writer's thread: a
// write that blocks there holds no lock that anyone else needs, even at exit.
void WriteLineToDescriptor(const std::string& line) {
    const std::string text = LineText(line);
    const char* at = text.data();
    size_t left = text.size();
    while (left > 0) {
#ifdef _WIN32
        const int n = _write(1, at, static_cast<unsigned>(left));
#else
        const ssize_t n = write(STDOUT_FILENO, at, left);
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n <= 0) return;
        at += n;
        left -= static_cast<size_t>(n);
    }
}

// A running bridge writes its log from a thread of its own: the engines and
// the thread that feeds systemd's watchdog never wait on standard output.
// The other actions print their answer and end, in order.
bool RunsABridge(const dxServiceOptions& options) {
    return !options.status && !options.monitor && !options.listInterfaces && !options.checkConfig;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const dxServiceOptions options = ParseServiceOptions(args);
    switch (options.action) {
        case dxServiceOptions::Action::Help:
            std::fputs(ServiceUsage("veldrin-bridge").c_str(), stdout);
            return 0;
        case dxServiceOptions::Action::Version:
            std::printf("veldrin-bridge %s\n", VELDRIN_VERSION);
            return 0;
        case dxServiceOptions::Action::BadArguments:
            // One line that names the fault; the whole usage would bury it.
            std::fprintf(stderr, "veldrin-bridge: %s (see --help)\n", options.error.c_str());
            return 2;
        case dxServiceOptions::Action::Run:
            break;
    }

    HandleSignals(options.monitor || options.status);
#ifdef _WIN32
    // The settings are in the registry, read through the toolkit's non-GUI
    // part; no event loop.
    wxInitializer toolkit;
    if (!toolkit.IsOk()) {
        std::fprintf(stderr, "veldrin-bridge: could not start\n");
        return 1;
    }
    // wxTheApp names the GUI application class, which is not linked here.
    wxAppConsole::GetInstance()->SetVendorName(kSettingsVendor);
#endif
    if (!RunsABridge(options)) return RunService(options, g_stop, &g_reload, WriteLine);
    std::fflush(stdout);
    dxLineWriter writer(WriteLineToDescriptor);
    return RunService(options, g_stop, &g_reload,
                      [&writer](const std::string& line) { writer.Add(line); });
}
