#include "headless/service/BridgeService.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <direct.h>
#include <winsock2.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "artnet/Ipv4Text.h"
#include "bridge/BridgeEngine.h"
#include "bridge/UsbDmxSource.h"
#include "headless/log/BridgeLog.h"
#include "headless/log/EngineText.h"
#include "headless/service/HeadlessOptions.h"
#include "headless/service/ServiceNotifier.h"
#include "headless/status/BridgeStatus.h"
#include "sacn/Cid.h"
#include "settings/BridgeSettings.h"
#ifdef VELDRIN_HAVE_MONITOR
#include <unistd.h>

#include "headless/monitor/Monitor.h"
#include "headless/status/StatusSocket.h"
#endif

namespace {

const int kTicksPerSecond = 1000 / bridge::kTickMs;
const size_t kStatusLogLines = 8;

// Where the sACN source's CID is kept, so that it stays the same across
// restarts: the service's state folder, else the user's.
std::string CidPath() {
    std::string folder;
    if (const char* state = std::getenv("STATE_DIRECTORY")) {
        folder = std::string(state).substr(0, std::string(state).find(':'));
    } else if (const char* xdg = std::getenv("XDG_STATE_HOME")) {
        folder = std::string(xdg) + "/veldrin-bridge";
    } else if (const char* home = std::getenv("HOME")) {
        folder = std::string(home) + "/.local/state/veldrin-bridge";
    } else {
        folder = ".";
    }
    std::string made;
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
dxSacnSink::Identity SacnIdentity(uint8_t priority, const dxHeadlessBridgeLog& log) {
    dxSacnSink::Identity identity;
    identity.priority = priority;
    char host[256] = {};
    identity.sourceName = gethostname(host, sizeof(host) - 1) == 0
                              ? std::string("Veldrin Interface on ") + host
                              : std::string("Veldrin Interface");
    const std::string path = CidPath();
    if (!LoadOrCreateCid(path, &identity.cid) && log) {
        log("warning: the sACN CID cannot be kept in " + path +
            "; receivers will see a new source after a restart");
    }
    return identity;
}

// The source's identity is made (and its CID kept) only once sACN is used.
void UpdateIdentity(const dxBridgeSettings& settings, dxSacnSink::Identity* identity,
                    const dxHeadlessBridgeLog& log) {
    if (settings.protocol == dxProtocol::ArtNet) return;
    if (identity->sourceName.empty()) *identity = SacnIdentity(settings.priority, log);
    identity->priority = settings.priority;
}

// The last log lines, for the status and the monitor. Lines come from the
// engine's thread and the main one.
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

// Packets that left in the last whole second, from the engine's counters.
class PacketRate {
  public:
    void Update(const dxEngineSnapshot& snapshot) {
        if (snapshot.ticks < m_nextTick) return;
        if (m_nextTick != 0)
            m_perSecond = static_cast<double>(snapshot.counters.packetsSent - m_last);
        m_last = snapshot.counters.packetsSent;
        m_nextTick = snapshot.ticks + kTicksPerSecond;
    }
    double PerSecond() const { return m_perSecond; }

  private:
    uint64_t m_nextTick = 0;
    uint64_t m_last = 0;
    double m_perSecond = 0;
};

// The headless bridge's settings as the engine's choice of outputs: Art-Net
// to the address or the nodes; sACN to the universe's group, or unicast to
// the address when only sACN goes and the address is one.
dxOutputChoice OutputChoiceFor(const dxBridgeSettings& settings,
                               const dxSacnSink::Identity& identity) {
    dxOutputChoice choice;
    const bool nodes = settings.address == dxNodesOutput::kChoice;
    if (settings.protocol != dxProtocol::Sacn) {
        choice.artnet = nodes ? dxOutputChoice::Artnet::Nodes : dxOutputChoice::Artnet::Address;
        choice.address = nodes ? std::string() : settings.address;
    }
    if (settings.protocol != dxProtocol::ArtNet) {
        choice.sacn = true;
        choice.sacnUniverse = settings.sacnUniverse;
        choice.sacnSocket.multicastInterface = settings.multicastInterface;
        choice.sacnSocket.ttl = settings.ttl;
        choice.sacnIdentity = identity;
        uint32_t unicast = 0;
        if (settings.protocol == dxProtocol::Sacn && settings.addressGiven &&
            ParseDottedQuad(settings.address, &unicast)) {
            choice.sacnUnicast = unicast;
        }
    }
    return choice;
}

// The engine and what the headless front end keeps beside it: the Art-Net
// socket for addresses is made here, on the main thread, the first time an
// address is chosen, so that its set-up failures reach the log.
class HeadlessOutputs {
  public:
    HeadlessOutputs(dxBridgeEngine& engine, const dxHeadlessBridgeLog& log)
        : m_engine(engine), m_log(log) {}
    ~HeadlessOutputs() { dxArtnetSocket::SetMessageFunction(nullptr); }

    // Checks everything, then changes everything, or nothing (`error`).
    bool Use(const dxBridgeSettings& settings, const dxSacnSink::Identity& identity,
             std::string* error) {
        const dxOutputChoice choice = OutputChoiceFor(settings, identity);
        if (choice.artnet == dxOutputChoice::Artnet::Address && !m_haveSocket) {
            dxArtnetSocket::SetMessageFunction(
                [this](const std::string& text) { m_log("error: " + text); });
            std::unique_ptr<dxArtnetSocket> socket(new dxArtnetSocket(true));
            if (!socket->HasSocket()) {
                *error = "the Art-Net socket cannot be had";
                return false;
            }
            m_engine.SetArtnetSocket(std::move(socket));
            m_haveSocket = true;
        }
        return m_engine.Choose(settings.universe, settings.net, choice, error);
    }

  private:
    dxBridgeEngine& m_engine;
    dxHeadlessBridgeLog m_log;
    bool m_haveSocket = false;
};

#ifdef VELDRIN_HAVE_MONITOR
dxBridgeStatus StatusOf(const dxEngineSnapshot& snapshot, const PacketRate& rate,
                        const RecentLines& log) {
    dxBridgeStatus status;
    status.pid = static_cast<long>(getpid());
    status.connected = snapshot.state.connected;
    status.universe = snapshot.state.universe;
    status.packetsPerSecond = rate.PerSecond();
    status.destination = DestinationText(snapshot.state);
    status.nodes = NodeTexts(snapshot);
    status.log = log.All();
    std::memcpy(status.levels, snapshot.levels, sizeof(status.levels));
    return status;
}
#endif

// Waits for the engine's first tick, so that what is told of its state is
// true from the start.
void WaitForFirstTick(const dxBridgeEngine& engine, const std::atomic<bool>& stop) {
    while (engine.Ticks() == 0 && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Reads the settings again (SIGHUP) and hands the engine what changed; a
// config file that cannot be read, or outputs that cannot be had, keep the
// running settings.
void Reload(const dxHeadlessOptions& options, dxBridgeEngine& engine, HeadlessOutputs& outputs,
            dxBridgeLog& bridgeLog, dxServiceNotifier& notifier, dxSacnSink::Identity* identity,
            const dxHeadlessBridgeLog& log) {
    notifier.Reloading();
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
        if (!outputs.Use(settings, *identity, &error)) {
            log("error: " + error + "; keeping the running settings");
        } else {
            bridgeLog.SetVerbose(settings.verbose);
        }
    }
    // The reload takes effect at the engine's next tick.
    const uint64_t ticks = engine.Ticks();
    for (int i = 0; i < 50 && engine.Ticks() < ticks + 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    notifier.Ready(ServiceStatus(engine.Snapshot().state));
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
int PrintStatus(const dxHeadlessOptions& options, const dxHeadlessBridgeLog& log) {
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
        dxTerminalMonitor monitor(status.pid);
        while (!stop) {
            const auto now = dxTerminalMonitor::Clock::now();
            monitor.Track(status.levels, now);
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

// --monitor with an engine of its own, when no bridge runs: the monitor is a
// view of it, drawn on this thread every tick.
int RunWithMonitor(const dxBridgeSettings& settings, const std::atomic<bool>& stop) {
    RecentLines recent;
    const dxHeadlessBridgeLog logged = [&recent](const std::string& line) { recent.Add(line); };
    dxUsbDmxSource source;
    dxBridgeEngine engine(source, settings.universe);
    dxBridgeLog bridgeLog(logged);
    bridgeLog.SetVerbose(settings.verbose);
    engine.AddListener(&bridgeLog);
    HeadlessOutputs outputs(engine, logged);
    dxSacnSink::Identity identity;
    UpdateIdentity(settings, &identity, nullptr);
    std::string error;
    if (!outputs.Use(settings, identity, &error)) {
        std::fprintf(stderr, "veldrin-bridge: %s\n", error.c_str());
        return 2;
    }
    engine.Start();
    WaitForFirstTick(engine, stop);
    dxTerminalMonitor monitor(0);
    PacketRate rate;
    while (!stop) {
        const auto now = dxTerminalMonitor::Clock::now();
        const dxEngineSnapshot snapshot = engine.Snapshot();
        rate.Update(snapshot);
        monitor.Track(snapshot.levels, now);
        if (!monitor.Show(StatusOf(snapshot, rate, recent), now)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(bridge::kTickMs));
    }
    engine.Stop();
    return 0;
}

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
    return RunWithMonitor(settings, stop);
}
#endif

}  // namespace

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

int RunHeadlessBridge(const dxHeadlessOptions& options, const std::atomic<bool>& stop,
                      std::atomic<bool>* reload, const dxHeadlessBridgeLog& log) {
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
    const dxHeadlessBridgeLog logged = [&](const std::string& line) {
        log(line);
        recent.Add(line);
    };
    for (const std::string& w : warnings) logged("warning: " + w);

    dxUsbDmxSource source;
    dxServiceNotifier notifier;
    dxSacnSink::Identity identity;
    UpdateIdentity(settings, &identity, logged);
    dxBridgeEngine engine(source, settings.universe);
    dxBridgeLog bridgeLog(logged);
    bridgeLog.SetVerbose(settings.verbose);
    engine.AddListener(&bridgeLog);
    HeadlessOutputs outputs(engine, logged);
    if (!outputs.Use(settings, identity, &error)) {
        logged("error: " + error);
        return 2;
    }
    engine.Start();
#ifdef VELDRIN_HAVE_MONITOR
    // Read-only, for monitors and scripts; a bridge runs on without it.
    dxStatusPublisher publisher(StatusSocketPath(options));
    if (!publisher.Open(&error)) {
        logged("warning: no status socket at " + StatusSocketPath(options) + ": " + error);
    }
#endif
    WaitForFirstTick(engine, stop);
    notifier.Ready(ServiceStatus(engine.Snapshot().state));
    PacketRate rate;
    uint64_t ticksSeen = 0;
    // This thread serves the views, ten times a second, and feeds systemd's
    // watchdog only while the engine ticks: a hung cycle gets the service
    // restarted.
    dxTickClock clock{std::chrono::milliseconds(100)};
    while (!stop) {
        if (reload != nullptr && reload->exchange(false)) {
            Reload(options, engine, outputs, bridgeLog, notifier, &identity, logged);
        }
        const dxEngineSnapshot snapshot = engine.Snapshot();
        if (snapshot.ticks != ticksSeen) notifier.Tick(dxServiceNotifier::Clock::now());
        ticksSeen = snapshot.ticks;
        rate.Update(snapshot);
        notifier.Status(ServiceStatus(snapshot.state));
#ifdef VELDRIN_HAVE_MONITOR
        publisher.Publish(EncodeStatus(StatusOf(snapshot, rate, recent)));
#endif
        clock.WaitForNextTick();
    }
    engine.Stop();
    notifier.Stopping();
    logged("stopped");
    return 0;
}
