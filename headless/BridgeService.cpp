/*
 * Resolves the settings of a run and then does one of three jobs: runs the bridge as a service,
 * prints one status snapshot, or shows a terminal monitor. In the service case RunHeadlessBridge
 * builds the source, the sACN identity and the bridge, then passes bridge.Run a callback that
 * handles reload requests, service notifications, the packet rate and status publishing between
 * ticks. What StatusOf collects there is encoded for the status socket, and a second process reads
 * it back through FirstStatus. Locals are declared in the order they depend on each other, because
 * the bridge's callbacks hold references to them. Failures come back as exit codes 1 or 2.
 */
#include "headless/BridgeService.h"

#include <cstdlib>
#include <cstring>
#include <deque>

#ifdef _WIN32
#include <direct.h>
#include <winsock2.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "bridge/UsbDmxSource.h"
#include "headless/BridgeStatus.h"
#include "headless/HeadlessOptions.h"
#include "headless/ServiceNotifier.h"
#include "sacn/Cid.h"
#include "settings/BridgeSettings.h"
#ifdef VELDRIN_HAVE_MONITOR
#include <unistd.h>

#include "headless/Monitor.h"
#include "headless/StatusSocket.h"
#endif

namespace {

// With a tick of 25 ms this is 1000 / 25 = 40.
const int kTicksPerSecond = 1000 / bridge::kTickMs;
const size_t kStatusLogLines = 8;

// Where the sACN source's CID is kept, so that it stays the same across
// restarts: the service's state folder, else the user's.
std::string CidPath() {
    std::string folder;
    if (const char* state = std::getenv("STATE_DIRECTORY")) {
        // The variable may list several folders separated by colons, and the first is taken:
        // "/var/lib/a:/var/lib/b" gives "/var/lib/a". Without a colon, find returns npos and
        // substr keeps the whole text.
        folder = std::string(state).substr(0, std::string(state).find(':'));
    } else if (const char* xdg = std::getenv("XDG_STATE_HOME")) {
        folder = std::string(xdg) + "/veldrin-bridge";
    } else if (const char* home = std::getenv("HOME")) {
        folder = std::string(home) + "/.local/state/veldrin-bridge";
    } else {
        folder = ".";
    }
    std::string made;
    // For "/a/b" the passes make "/a" and then "/a/b": searching from at + 1 steps over the
    // leading slash, and the pass that finds no further slash takes the whole path and ends the
    // loop. Results are ignored because a folder that already exists fails as well.
    for (size_t at = 0; at != std::string::npos;) {  // mkdir -p
        at = folder.find('/', at + 1);
        made = folder.substr(0, at);
#ifdef _WIN32
        _mkdir(made.c_str());
#else
        mkdir(made.c_str(), 0700);
#endif
    }
    return folder + "/sacn-cid";
}

// "Veldrin Interface on <host>", with the CID of this machine's bridge.
dxSacnSink::Identity SacnIdentity(uint8_t priority, const dxHeadlessBridge::LogFunction& log) {
    dxSacnSink::Identity identity;
    identity.priority = priority;
    // gethostname need not terminate a name it had to cut, so the zeroed buffer and the length one
    // short keep a zero at the end.
    char host[256] = {};
    identity.sourceName = gethostname(host, sizeof(host) - 1) == 0
                              ? std::string("Veldrin Interface on ") + host
                              : std::string("Veldrin Interface");
    const std::string path = CidPath();
    // The load runs even without a log function; only the warning depends on one, as
    // RunWithMonitor passes nullptr. The identity is returned either way.
    if (!LoadOrCreateCid(path, &identity.cid) && log) {
        log("warning: the sACN CID cannot be kept in " + path +
            "; receivers will see a new source after a restart");
    }
    return identity;
}

// The source's identity is made (and its CID kept) only once sACN is used.
void UpdateIdentity(const dxBridgeSettings& settings, dxSacnSink::Identity* identity,
                    const dxHeadlessBridge::LogFunction& log) {
    if (settings.protocol == dxProtocol::ArtNet) return;
    // An empty name marks an identity not made yet. SacnIdentity fills in a name on both of its
    // paths, so later reloads keep the same CID and refresh only the priority.
    if (identity->sourceName.empty()) *identity = SacnIdentity(settings.priority, log);
    identity->priority = settings.priority;
}

// The last log lines, for the status and the monitor.
class RecentLines {
  public:
    void Add(const std::string& line) {
        m_lines.push_back(line);
        // Lines come in one at a time, so dropping one is enough to keep the limit: the ninth line
        // pushes out the first.
        if (m_lines.size() > kStatusLogLines) m_lines.pop_front();
    }
    std::vector<std::string> All() const { return {m_lines.begin(), m_lines.end()}; }

  private:
    std::deque<std::string> m_lines;
};

// Packets that left in the last whole second, from the bridge's counters.
class PacketRate {
  public:
    void Tick(const dxBridgeCounters& counters) {
        // Counts ticks, not wall time, and holds the last figure in between. If packetsSent was
        // 1000 at tick 40 and is 1044 at tick 80, the rate becomes 44; until tick 40 it is 0.
        if (++m_ticks % kTicksPerSecond != 0) return;
        m_perSecond = static_cast<double>(counters.packetsSent - m_last);
        m_last = counters.packetsSent;
    }
    double PerSecond() const { return m_perSecond; }

  private:
    int m_ticks = 0;
    uint64_t m_last = 0;
    double m_perSecond = 0;
};

#ifdef VELDRIN_HAVE_MONITOR
dxBridgeStatus StatusOf(const dxHeadlessBridge& bridge, const PacketRate& rate,
                        const RecentLines& log) {
    dxBridgeStatus status;
    status.pid = static_cast<long>(getpid());
    status.connected = bridge.Bridge().IsConnected();
    status.universe = bridge.Bridge().Universe();
    status.packetsPerSecond = rate.PerSecond();
    status.destination = bridge.DestinationText();
    status.nodes = bridge.NodeTexts();
    status.log = log.All();
    // Copies as many bytes as status.levels holds, so the bridge's input buffer must be at least
    // that long.
    std::memcpy(status.levels, bridge.Bridge().Input().data, sizeof(status.levels));
    return status;
}
#endif

// Reads the settings again (SIGHUP) and hands the bridge what changed; a
// config file that cannot be read keeps the running settings.
void Reload(const dxHeadlessOptions& options, dxHeadlessBridge& bridge, dxServiceNotifier& notifier,
            dxSacnSink::Identity* identity, const dxHeadlessBridge::LogFunction& log) {
    // Ready at the end answers this on either path, after a failed read too, so the service does
    // not stay in the reloading state.
    notifier.Reloading();
    // Read into a fresh object, so a file that fails halfway leaves the bridge's settings
    // untouched.
    dxBridgeSettings settings;
    std::vector<std::string> warnings;
    std::string error;
    if (!ReadRunSettings(options, &settings, &warnings, &error)) {
        log("error: cannot read " + options.configPath + ": " + error +
            "; keeping the running settings");
    } else {
        for (const std::string& w : warnings) log("warning: " + w);
        log("reloaded " + (options.hasConfig ? options.configPath : std::string("the settings")));
        UpdateIdentity(settings, identity, log);
        if (!bridge.Reconfigure(settings, *identity, &error)) log("error: " + error);
    }
    notifier.Ready(ServiceStatus(bridge));
}

#ifdef VELDRIN_HAVE_MONITOR
std::string StatusSocketPath(const dxHeadlessOptions& options) {
    return options.statusSocket.empty() ? DefaultStatusSocketPath() : options.statusSocket;
}

// The first message of a running bridge, checked: a refusal or another
// version is said in words.
bool FirstStatus(dxStatusClient& client, dxBridgeStatus* status, std::string* why) {
    std::string message;
    if (!client.Receive(&message, 3000)) {
        *why = "the running bridge did not answer";
        return false;
    }
    // Tested before decoding, so a refusal is passed on in its own words: "error busy" gives
    // "busy".
    if (message.compare(0, 6, "error ") == 0) {
        *why = message.substr(6);
        return false;
    }
    // The version is compared after a failed decode, so DecodeStatus has to store it even when it
    // returns false; that is what tells another version from a garbled message.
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
int PrintStatus(const dxHeadlessOptions& options, const dxHeadlessBridge::LogFunction& log) {
    const std::string path = StatusSocketPath(options);
    dxStatusClient client;
    std::string error;
    dxBridgeStatus status;
    if (!client.Connect(path, &error)) {
        log("error: no running bridge answers on " + path + ": " + error);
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
        // The inner block destroys the monitor before the message below is written to the same
        // terminal.
        dxTerminalMonitor monitor(status.pid);
        while (!stop) {
            const auto now = dxTerminalMonitor::Clock::now();
            monitor.Track(status.levels, now);
            if (!monitor.Show(status, now)) return 0;
            std::string message;
            // The short wait paces the loop. When no message comes, the last status is shown again
            // with a new time.
            if (client.Receive(&message, 50)) DecodeStatus(message, &status);
            if (client.Gone()) break;
        }
    }
    // Asked again because the loop also ends through stop, which counts as a normal end and
    // returns 0.
    if (client.Gone()) {
        std::fprintf(stderr, "veldrin-bridge: the running bridge (pid %ld) has stopped\n",
                     status.pid);
        return 1;
    }
    return 0;
}

// --monitor with a bridge of its own, when none runs.
int RunWithMonitor(dxDmxSource& source, const dxBridgeSettings& settings,
                   const std::atomic<bool>& stop) {
    RecentLines log;
    dxTerminalMonitor monitor(0);
    // The log lines go to RecentLines, since the monitor owns the screen. The callback refers to
    // log, which is declared first and so outlives the bridge.
    dxHeadlessBridge bridge(source, settings.address, settings.universe, settings.verbose,
                            [&log](const std::string& line) { log.Add(line); });
    std::string error;
    dxSacnSink::Identity identity;
    UpdateIdentity(settings, &identity, nullptr);
    if (!bridge.Reconfigure(settings, identity, &error)) {
        std::fprintf(stderr, "veldrin-bridge: %s\n", error.c_str());
        return 2;
    }
    if (!bridge.Ready()) return 1;
    PacketRate rate;
    // Show returning false makes the callback return false, which ends Run.
    bridge.Run(stop, [&] {
        const auto now = dxTerminalMonitor::Clock::now();
        rate.Tick(bridge.Bridge().Counters());
        monitor.Track(bridge.Bridge().Input().data, now);
        return monitor.Show(StatusOf(bridge, rate, log), now);
    });
    return 0;
}

// Joins a running bridge when its status socket accepts a connection, and otherwise starts one of
// its own. The USB source is created only in the second case, so watching does not compete for the
// interface. The terminal is checked first, before either is tried.
int RunMonitor(const dxHeadlessOptions& options, const dxBridgeSettings& settings,
               const std::atomic<bool>& stop) {
    std::string why;
    if (!TerminalUsable(&why)) {
        std::fprintf(stderr, "veldrin-bridge: --monitor needs a terminal: %s\n", why.c_str());
        return 2;
    }
    dxStatusClient client;
    std::string error;
    if (client.Connect(StatusSocketPath(options), &error)) return WatchRunningBridge(client, stop);
    dxUsbDmxSource source;
    return RunWithMonitor(source, settings, stop);
}
#endif

}  // namespace

// Builds the settings in layers where the later one wins: defaults, then the config file or the
// stored settings, then the command line. Starting from the defaults means that a key removed from
// the file loses its effect on the next reload, while command line options win again each time.
// The command line can switch verbose on but not off.
bool ReadRunSettings(const dxHeadlessOptions& options, dxBridgeSettings* settings,
                     std::vector<std::string>* warnings, std::string* error) {
    *settings = dxBridgeSettings();
    if (options.hasConfig) {
        if (!ReadBridgeConfig(options.configPath, settings, warnings, error)) return false;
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
    if (options.hasUniverse) settings->universe = options.universe;
    if (options.verbose) settings->verbose = true;
    for (const auto& option : options.sacn) {
        bool known = false;
        std::string unused;
        ApplySacnSetting(option.first, option.second, settings, &known,
                         &unused);  // checked when parsed
    }
    return true;
}

// Gives one line such as "Connected, universe 05, 1 node" for universe 0x205 with one node found.
std::string ServiceStatus(const dxHeadlessBridge& bridge) {
    std::string status = bridge.Bridge().IsConnected() ? "Connected" : "NOT Connected";
    status += ", universe " + UniverseText(bridge.Bridge().Universe()) + ", ";
    if (!bridge.IsSendingToNodes()) return status + "sending to " + bridge.DestinationText();
    if (!bridge.NodesPortOpen()) return status + "nodes: port 6454 in use";
    const size_t count = bridge.NodeCount();
    return status + std::to_string(count) + (count == 1 ? " node" : " nodes");
}

// Answers --status before any settings are read, so a config file that cannot be read does not
// stop it. Returns 1 when the config file cannot be read or the bridge is not ready, and 2 when
// the settings are refused or no monitor is available. `reload` may be null, which turns reloading
// off.
int RunHeadlessBridge(const dxHeadlessOptions& options, const std::atomic<bool>& stop,
                      std::atomic<bool>* reload, const dxHeadlessBridge::LogFunction& log) {
#ifdef VELDRIN_HAVE_MONITOR
    if (options.status) return PrintStatus(options, log);
#endif
    dxBridgeSettings settings;
    std::vector<std::string> warnings;
    std::string error;
    if (!ReadRunSettings(options, &settings, &warnings, &error)) {
        log("error: cannot read " + options.configPath + ": " + error);
        return 1;
    }
    if (options.monitor) {
#ifdef VELDRIN_HAVE_MONITOR
        return RunMonitor(options, settings, stop);
#else
        log("--monitor is not available on this system");
        return 2;
#endif
    }
    RecentLines recent;
    // Passes each line on and keeps it for the status. It refers to `recent`, which therefore has
    // to be declared before the bridge.
    const dxHeadlessBridge::LogFunction logged = [&](const std::string& line) {
        log(line);
        recent.Add(line);
    };
    for (const std::string& w : warnings) logged("warning: " + w);

    dxUsbDmxSource source;
    dxServiceNotifier notifier;
    dxSacnSink::Identity identity;
    UpdateIdentity(settings, &identity, logged);
    dxHeadlessBridge bridge(source, settings.address, settings.universe, settings.verbose, logged);
    if (!bridge.Reconfigure(settings, identity, &error)) {
        logged("error: " + error);
        return 2;
    }
    if (!bridge.Ready()) return 1;
#ifdef VELDRIN_HAVE_MONITOR
    // Read-only, for monitors and scripts; a bridge runs on without it.
    dxStatusPublisher publisher(StatusSocketPath(options));
    if (!publisher.Open(&error)) {
        logged("warning: no status socket at " + StatusSocketPath(options) + ": " + error);
    }
#endif
    notifier.Ready(ServiceStatus(bridge));
    PacketRate rate;
    int ticks = 0;
    bridge.Run(stop, [&] {
        // exchange reads and clears the request in one step, so one that arrives during Reload is
        // kept for the next tick. Several requests within one tick become a single reload.
        if (reload != nullptr && reload->exchange(false)) {
            Reload(options, bridge, notifier, &identity, logged);
        }
        notifier.Tick(dxServiceNotifier::Clock::now());
        rate.Tick(bridge.Bridge().Counters());
        // The state, ten times a second.
        if (++ticks % 4 == 0) {
            notifier.Status(ServiceStatus(bridge));
#ifdef VELDRIN_HAVE_MONITOR
            publisher.Publish(EncodeStatus(StatusOf(bridge, rate, recent)));
#endif
        }
        // This callback does not end the run itself; that is left to stop.
        return true;
    });
    // By now Run has ended sACN and closed the source.
    notifier.Stopping();
    logged("stopped");
    return 0;
}
