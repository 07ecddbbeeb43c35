// veldrin-bridge: the bridge without a window, for machines without a display
// and for running as a service.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <wx/app.h>
#include <wx/init.h>
#endif

#include "artnet/SafeText.h"
#include "headless/HeadlessBridge.h"
#include "headless/HeadlessOptions.h"
#ifdef _WIN32
#include "settings/SettingsStore.h"
#endif

namespace {

std::atomic<bool> g_stop{false};

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD) {
    g_stop = true;
    return TRUE;
}
#else
void OnStopSignal(int) {
    g_stop = true;
}
#endif

void StopOnInterruptAndTerminate() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

// One line at a time, at once: a service's log and a pipe both see each line
// as it happens. Control characters are escaped, so that nothing a line
// quotes (a node's name, a host name) can start a line of its own or steer
// the terminal.
void WriteLine(const std::string& line) {
    std::fprintf(stdout, "%s\n", EscapeControlCharacters(line).c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const dxHeadlessOptions options = ParseHeadlessOptions(args);
    switch (options.action) {
        case dxHeadlessOptions::Action::Help:
            std::fputs(HeadlessUsage("veldrin-bridge").c_str(), stdout);
            return 0;
        case dxHeadlessOptions::Action::Version:
            std::printf("veldrin-bridge %s\n", VELDRIN_VERSION);
            return 0;
        case dxHeadlessOptions::Action::BadArguments:
            std::fprintf(stderr, "veldrin-bridge: %s\n\n%s", options.error.c_str(),
                         HeadlessUsage("veldrin-bridge").c_str());
            return 2;
        case dxHeadlessOptions::Action::Run:
            break;
    }

    StopOnInterruptAndTerminate();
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
    return RunHeadlessBridge(options, g_stop, WriteLine);
}
