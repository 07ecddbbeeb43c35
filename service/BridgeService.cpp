#include "service/BridgeService.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
// winsock2.h before windows.h.
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "bridge/TickClock.h"
#include "net/Ipv4Text.h"
#include "net/LocalNetworks.h"
#include "service/BridgeSet.h"
#include "service/InterfaceListing.h"
#include "service/ServiceNotifier.h"
#include "service/ServiceOptions.h"
#include "settings/BridgeSettings.h"
#include "usb/UsbDevice.h"
#include "views/status/BridgeStatus.h"
#ifdef VELDRIN_HAVE_WEB
#include "views/web/WebServer.h"
#endif
#ifdef VELDRIN_HAVE_MONITOR
#include <unistd.h>

#include "views/monitor/Monitor.h"
#include "views/status/StatusSocket.h"
#endif

namespace {

#ifdef VELDRIN_HAVE_WEB
// Where a phone can open the page: listening on every address, each of this
// machine's addresses (loopback last); else the one it listens on.
std::string WebPageAddresses(uint32_t address, uint16_t port) {
    auto url = [port](uint32_t a) {
        return "http://" + DottedQuad(a) + ":" + std::to_string(port) + "/";
    };
    if (address != 0) return url(address);
    std::string text, loopback;
    for (const dxIpv4Network& n : ReadLocalNetworks()) {
        if ((n.address >> 24) == 127) {
            loopback = url(n.address);
            continue;
        }
        text += (text.empty() ? "" : ", ") + url(n.address);
    }
    if (!loopback.empty()) text += (text.empty() ? "" : ", ") + loopback;
    return text.empty() ? url(0) : text;
}
#endif

const size_t kStatusLogLines = 8;

// The last log lines, for the status and the monitor. Lines come from the
// engines' threads and the main one.
class RecentLines {
  public:
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
        if (m_lines.size() > kStatusLogLines) m_lines.pop_front();
    }
    std::vector<std::string> All() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return {m_lines.begin(), m_lines.end()};
    }

  private:
    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;
};

long ProcessId() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

// The settings and the units they make; false (with the reason logged) when
// the config cannot be read or its sections are at odds.
bool ReadUnits(const dxServiceOptions& options, std::vector<dxBridgeSet::UnitSettings>* units,
               const dxServiceLog& log, const char* onError) {
    dxBridgeSettings settings;
    std::vector<dxInterfaceSection> sections;
    std::vector<std::string> warnings;
    std::string error;
    if (!ReadRunSettings(options, &settings, &warnings, &error, &sections)) {
        log("error: " + error + onError);
        return false;
    }
    // A config file the service cannot read as written is refused, at start
    // and at a reload, as daemons that admins trust do: a typo must not send
    // the show somewhere else. The dialog's own settings stay lenient.
    if (options.hasConfig && !warnings.empty()) {
        for (const std::string& w : warnings) log("error: " + w.substr(0, w.find("; ")));
        log("error: " + options.configPath + " cannot be used as written" + onError);
        return false;
    }
    for (const std::string& w : warnings) log("warning: " + w);
    if (!CheckSections(sections, &error)) {
        log("error: " + error + onError);
        return false;
    }
    *units = dxBridgeSet::UnitsFrom(settings, sections);
    for (const dxBridgeSet::UnitSettings& u : *units) {
        if (!CheckProtocolKeys(u.name, u.settings, &error)) {
            log("error: " + error + onError);
            return false;
        }
    }
    std::vector<std::string> syncWarnings;
    if (!CheckSync(*units, &error, &syncWarnings)) {
        log("error: " + error + onError);
        return false;
    }
    for (const std::string& w : syncWarnings) log("warning: " + w);
    return true;
}

// One line per setting a reload changed, old and new; a bridge-wide one
// once, however many sections there are.
void TellChanges(const std::vector<dxBridgeSet::UnitSettings>& before,
                 const std::vector<dxBridgeSet::UnitSettings>& after, const dxServiceLog& log) {
    std::vector<std::string> told;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
        for (const std::string& line :
             ChangedSettings(after[i].name, before[i].settings, after[i].settings)) {
            if (std::find(told.begin(), told.end(), line) != told.end()) continue;
            told.push_back(line);
            log(line);
        }
    }
    if (told.empty()) log("nothing changed");
}

// Reads the settings again (SIGHUP) and hands the engines what changed; a
// config file that cannot be read, or outputs that cannot be had, keep the
// running settings.
typedef std::function<void(const dxBridgeSettings& before, const dxBridgeSettings& after)>
    BridgeWideReload;

void Reload(const dxServiceOptions& options, dxBridgeSet& bridges, dxServiceNotifier& notifier,
            const dxServiceLog& log, const BridgeWideReload& bridgeWide) {
    notifier.Reloading();
    const char* keeping = "; keeping the running settings";
    std::vector<dxBridgeSet::UnitSettings> units;
    std::string error;
    if (ReadUnits(options, &units, log, keeping)) {
        if (!bridges.SameUnits(units)) {
            log("error: the [interface] sections changed; that takes a restart" +
                std::string(keeping));
        } else {
            const std::vector<dxBridgeSet::UnitSettings> before = bridges.Units();
            if (!bridges.Reconfigure(units, &error)) {
                log("error: " + error + keeping);
            } else {
                log("reloaded " +
                    (options.hasConfig ? options.configPath : std::string("the settings")));
                TellChanges(before, units, log);
                if (bridgeWide) bridgeWide(before.front().settings, units.front().settings);
            }
        }
    }
    bridges.WaitForTicks();  // the reload takes effect at each engine's next tick
    notifier.Ready(bridges.ServiceStatus());
}

// --check-config: reads the file as the service would, and says what it
// would do with it.
int CheckConfig(const dxServiceOptions& options, const dxServiceLog& log) {
    std::vector<dxBridgeSet::UnitSettings> units;
    if (!ReadUnits(options, &units, log, "")) return 2;
    std::string error;
    if (!CheckOutputs(units, &error)) {
        log("error: " + error);
        return 2;
    }
    for (const dxBridgeSet::UnitSettings& u : units) {
        const std::string warning = SacnRouteWarning(u);
        if (!warning.empty()) log(warning);
    }
    const std::vector<dxPresentInterface> present =
        ListPresentInterfaces(dxUsbDmxSource::kVendorId, dxUsbDmxSource::kProductId);
    for (const std::string& warning : UnmatchedSections(units, present)) log(warning);
    std::printf("%s good; the bridge would run:\n", options.hasConfig
                                                        ? (options.configPath + " is").c_str()
                                                        : "the dialog's settings are");
    for (const dxBridgeSet::UnitSettings& u : units) std::printf("%s\n", Describe(u).c_str());
    std::printf("synchronization: %s\n", SyncText(units).c_str());
    return 0;
}

#ifdef VELDRIN_HAVE_MONITOR
std::string StatusSocketPath(const dxServiceOptions& options) {
    return options.statusSocket.empty() ? DefaultStatusSocketPath() : options.statusSocket;
}

// Where a client looks for a running bridge.
std::vector<std::string> ClientPaths(const dxServiceOptions& options) {
    if (!options.statusSocket.empty()) return {options.statusSocket};
    return StatusSocketCandidates();
}

// The first message of a running bridge, checked: a refusal or another
// version is said in words.
bool FirstStatus(dxStatusClient& client, dxBridgeStatus* status, std::string* why) {
    std::string message;
    if (!client.Receive(&message, 3000)) {
        *why = "the running bridge did not answer";
        return false;
    }
    if (message.compare(0, 6, "error ") == 0) {
        *why = message.substr(6);
        return false;
    }
    if (!DecodeStatus(message, status)) {
        *why = status->version != dxBridgeStatus::kVersion
                   ? "the running bridge speaks status version " + std::to_string(status->version) +
                         ", this program version " + std::to_string(dxBridgeStatus::kVersion)
                   : "the running bridge's status does not read";
        return false;
    }
    return true;
}

// --status: one snapshot of the running bridge, as JSON.
int PrintStatus(const dxServiceOptions& options, const dxServiceLog& log) {
    dxStatusClient client;
    std::string error;
    dxBridgeStatus status;
    if (!client.ConnectToAny(ClientPaths(options), &error)) {
        log("error: no running bridge answers (" + error + ")");
        return 1;
    }
    if (!FirstStatus(client, &status, &error)) {
        log("error: " + error);
        return 1;
    }
    std::printf("%s\n", StatusAsJson(status).c_str());
    return 0;
}

// --monitor on a running bridge: its state as it publishes it; quitting
// leaves it running.
int WatchRunningBridge(dxStatusClient& client, const std::atomic<bool>& stop) {
    dxBridgeStatus status;
    std::string why;
    if (!FirstStatus(client, &status, &why)) {
        std::fprintf(stderr, "veldrin-bridge: %s\n", why.c_str());
        return 2;
    }
    {
        dxTerminalMonitor monitor(status.pid);
        while (!stop) {
            const auto now = dxTerminalMonitor::Clock::now();
            monitor.Track(status, now);
            if (!monitor.Show(status, now)) return 0;
            std::string message;
            if (client.Receive(&message, 50)) DecodeStatus(message, &status);
            if (client.Gone()) break;
        }
    }
    if (client.Gone()) {
        std::fprintf(stderr, "veldrin-bridge: the running bridge (pid %ld) has stopped\n",
                     status.pid);
        return 1;
    }
    return 0;
}

// --monitor with engines of its own, when no bridge runs: the monitor is a
// view of them, drawn on this thread every tick.
int RunWithMonitor(const dxServiceOptions& options, const std::atomic<bool>& stop,
                   const std::string& looked) {
    RecentLines recent;
    const dxServiceLog logged = [&recent](const std::string& line) { recent.Add(line); };
    logged("no running bridge (" + looked + "): running one of its own");
    std::vector<dxBridgeSet::UnitSettings> units;
    if (!ReadUnits(options, &units, logged, "")) {
        for (const std::string& line : recent.All()) std::fprintf(stderr, "%s\n", line.c_str());
        return 2;
    }
    dxBridgeSet bridges(units, logged);
    std::string error;
    if (!bridges.Start(&error)) {
        std::fprintf(stderr, "veldrin-bridge: %s\n", error.c_str());
        return 2;
    }
    bridges.WaitForTicks();
    dxTerminalMonitor monitor(0);
    while (!stop) {
        const auto now = dxTerminalMonitor::Clock::now();
        bridges.Update();
        const dxBridgeStatus status = bridges.Status(0, recent.All());
        monitor.Track(status, now);
        if (!monitor.Show(status, now)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(bridge::kTickMs));
    }
    bridges.Stop();
    return 0;
}

int RunMonitor(const dxServiceOptions& options, const std::atomic<bool>& stop) {
    std::string why;
    if (!TerminalUsable(&why)) {
        std::fprintf(stderr, "veldrin-bridge: --monitor needs a terminal: %s\n", why.c_str());
        return 2;
    }
    dxStatusClient client;
    std::string looked;
    const std::vector<std::string> paths = ClientPaths(options);
    if (client.ConnectToAny(paths, &looked)) return WatchRunningBridge(client, stop);
    // A bridge that holds its folder, or a socket this user may not read,
    // is a bridge that runs: a second one would fight it for the interface
    // and for port 6454.
    for (const std::string& path : paths) {
        if (BridgeHoldsFolder(path) ||
            looked.find(path + ": Permission denied") != std::string::npos) {
            std::fprintf(stderr,
                         "veldrin-bridge: a bridge runs at %s but its status cannot be read "
                         "here (%s; members of group veldrin may read the service's); not "
                         "starting a second one\n",
                         path.c_str(), looked.c_str());
            return 1;
        }
    }
    return RunWithMonitor(options, stop, looked);
}
#endif

// The sections of the running bridge, by name and match, from its status
// socket; none when no bridge runs or it cannot be read.
std::vector<dxBridgeSet::UnitSettings> RunningBridgeUnits(const dxServiceOptions& options) {
    std::vector<dxBridgeSet::UnitSettings> units;
#ifdef VELDRIN_HAVE_MONITOR
    dxStatusClient client;
    std::string why;
    dxBridgeStatus status;
    if (!client.ConnectToAny(ClientPaths(options), &why) || !FirstStatus(client, &status, &why)) {
        return units;
    }
    for (const dxInterfaceStatus& i : status.interfaces) {
        dxBridgeSet::UnitSettings u;
        u.name = i.name;
        u.matched = dxInterfaceMatch::Parse(i.match, &u.match) && !i.match.empty();
        if (u.matched) units.push_back(u);
    }
#else
    (void)options;
#endif
    return units;
}

// --list-interfaces: what is present, and which section claims it.
int ListInterfaces(const dxServiceOptions& options, const dxServiceLog& log) {
    std::vector<dxBridgeSet::UnitSettings> units;
    if (options.hasConfig && !ReadUnits(options, &units, log, "")) return 2;
    // Without a config, the claims are the running bridge's, if one runs.
    if (!options.hasConfig) units = RunningBridgeUnits(options);
    std::vector<dxInterfaceMatch> matches;
    for (const auto& u : units) {
        if (u.matched) matches.push_back(u.match);
    }
    const std::vector<dxPresentInterface> present =
        ListPresentInterfaces(dxUsbDmxSource::kVendorId, dxUsbDmxSource::kProductId);
    const std::vector<int> assigned = dxInterfaceBinder::Assign(matches, present, {});
    std::vector<dxListedInterface> listed;
    for (size_t k = 0; k < present.size(); ++k) {
        dxListedInterface l;
        l.present = present[k];
        for (size_t s = 0; s < assigned.size(); ++s) {
            if (assigned[s] == static_cast<int>(k)) l.section = units[s].name;
        }
        // The firmware version asks the interface itself; one that the
        // running bridge holds does not answer.
        dxUsbDevice device;
        if (device.ConnectPath(present[k].path)) l.firmwareVersion = device.Version();
        listed.push_back(l);
    }
    std::fputs((options.json ? ListedInterfacesJson(listed)
                             : ListedInterfacesText(listed) + SectionsToPaste(listed))
                   .c_str(),
               stdout);
    return 0;
}

}  // namespace

bool ReadRunSettings(const dxServiceOptions& options, dxBridgeSettings* settings,
                     std::vector<std::string>* warnings, std::string* error,
                     std::vector<dxInterfaceSection>* sections) {
    *settings = dxBridgeSettings();
    if (sections != nullptr) sections->clear();
    if (options.hasConfig) {
        if (!ReadBridgeConfig(options.configPath, settings, warnings, error, sections)) {
            *error = "cannot read " + options.configPath + ": " + *error;
            return false;
        }
        if (sections != nullptr && !sections->empty() &&
            (options.hasAddress || options.hasUniverse)) {
            *error =
                "--address and --universe are for a config without [interface] sections, "
                "and " +
                options.configPath +
                " has them: set address= and universe= in its sections instead";
            return false;
        }
    } else {
        // The dialog's default (127.0.0.1) counts as no address of sACN's own.
        const std::string before = settings->address;
        LoadStoredSettingsUtf8(&settings->address, &settings->universe);
        settings->addressGiven = settings->address != before;
    }
    if (options.hasAddress) {
        settings->address = options.address;
        settings->addressGiven = true;
    }
    if (options.hasUniverse) {
        settings->universe = options.universe;
        settings->net = options.net;
    }
    if (options.verbose) settings->verbose = true;
    for (const auto& option : options.sacn) {
        bool known = false;
        std::string unused;
        ApplySacnSetting(option.first, option.second, settings, &known,
                         &unused);  // checked when parsed
        if (sections == nullptr) continue;
        for (dxInterfaceSection& s : *sections) {
            ApplySacnSetting(option.first, option.second, &s.settings, &known, &unused);
        }
    }
    if (options.verbose && sections != nullptr) {
        for (dxInterfaceSection& s : *sections) s.settings.verbose = true;
    }
    return true;
}

int RunService(const dxServiceOptions& options, const std::atomic<bool>& stop,
               std::atomic<bool>* reload, const dxServiceLog& log) {
#ifdef VELDRIN_HAVE_MONITOR
    if (options.status) return PrintStatus(options, log);
    if (options.monitor) return RunMonitor(options, stop);
#else
    if (options.monitor || options.status) {
        log("error: --monitor and --status are not available on this system");
        return 2;
    }
#endif
    if (options.listInterfaces) return ListInterfaces(options, log);
    if (options.checkConfig) return CheckConfig(options, log);
    RecentLines recent;
    const dxServiceLog logged = [&](const std::string& line) {
        log(line);
        recent.Add(line);
    };
    std::vector<dxBridgeSet::UnitSettings> units;
    if (!ReadUnits(options, &units, logged, "")) return 2;

    dxServiceNotifier notifier;
    dxBridgeSet bridges(units, logged);
    std::string error;
#ifdef VELDRIN_HAVE_MONITOR
    // Read-only, for monitors and scripts; a bridge runs on without it.
    // Opened before the engines' threads start: it sets the umask a moment.
    const std::string statusPath = StatusSocketPath(options);
    dxStatusPublisher publisher(statusPath);
    if (statusPath.empty()) {
        logged(
            "warning: no status socket: neither RUNTIME_DIRECTORY nor XDG_RUNTIME_DIR is set "
            "(--status-socket PATH names one)");
    } else if (!publisher.Open(&error)) {
        logged("warning: no status socket at " + statusPath + ": " + error);
    }
#endif
#ifdef VELDRIN_HAVE_WEB
    // The web page, read only, on its own threads; a bridge runs on without.
    dxWebServer web;
    const std::string http = units.front().settings.http;
    uint32_t webAddress = 0;
    uint16_t webPort = 0;
    std::string webLine;  // told after the first state lines
    web.SetHostNames(units.front().settings.httpHosts);
    if (http != "off" && ParseHttpListen(http, &webAddress, &webPort)) {
        webLine = web.Start(webAddress, webPort, &error)
                      ? "web page at " + WebPageAddresses(webAddress, webPort)
                      : "warning: no web page at " + http + ": " + error;
    }
#endif
    if (!bridges.Start(&error)) {
        logged("error: " + error);
        return 2;
    }
    bridges.WaitForTicks();
    // What each interface runs with, as --check-config says it: its address
    // priority and, for a backup, the rule of its primary.
    for (const dxBridgeSet::UnitSettings& u : units) logged("running " + Describe(u));
    if (SyncText(units) != "off") logged("synchronization: " + SyncText(units));
#ifdef VELDRIN_HAVE_WEB
    if (!webLine.empty()) logged(webLine);
    // A reload is applied whole, the page included: a new address or new
    // names move the server, and the old address stops answering.
    const BridgeWideReload reloadPage = [&](const dxBridgeSettings& before,
                                            const dxBridgeSettings& after) {
        if (before.http == after.http && before.httpHosts == after.httpHosts) return;
        web.Stop();
        web.SetHostNames(after.httpHosts);
        if (after.http == "off" || !ParseHttpListen(after.http, &webAddress, &webPort)) {
            logged("web page off");
            return;
        }
        std::string why;
        logged(web.Start(webAddress, webPort, &why)
                   ? "web page at " + WebPageAddresses(webAddress, webPort)
                   : "warning: no web page at " + after.http + ": " + why);
    };
#else
    const BridgeWideReload reloadPage;
#endif
    notifier.Ready(bridges.ServiceStatus());
    // This thread serves the views, ten times a second, and feeds systemd's
    // watchdog only while every engine ticks: a hung cycle gets the service
    // restarted.
    dxTickClock clock{dxServiceNotifier::kTickPeriod};
    while (!stop) {
        if (reload != nullptr && reload->exchange(false))
            Reload(options, bridges, notifier, logged, reloadPage);
        if (bridges.AllMoving(dxServiceNotifier::Clock::now())) {
            notifier.Tick(dxServiceNotifier::Clock::now());
        }
        bridges.Update();
        notifier.Status(bridges.ServiceStatus());
#ifdef VELDRIN_HAVE_MONITOR
        publisher.Publish([&] { return EncodeStatus(bridges.Status(ProcessId(), recent.All())); });
#endif
#ifdef VELDRIN_HAVE_WEB
        if (web.Wanted()) web.Publish(StatusAsJson(bridges.Status(ProcessId(), recent.All())));
#endif
        clock.WaitForNextTick();
    }
    bridges.Stop();
    notifier.Stopping();
    logged("stopped");
    return 0;
}
