#include "headless/BridgeService.h"

#include "bridge/UsbDmxSource.h"
#include "headless/HeadlessOptions.h"
#include "headless/ServiceNotifier.h"
#include "settings/BridgeSettings.h"
#ifdef VELDRIN_HAVE_MONITOR
#include "headless/Monitor.h"
#endif

namespace {

const int kTicksPerSecond = 1000 / bridge::kTickMs;

// Reads the settings again (SIGHUP) and hands the bridge what changed; a
// config file that cannot be read keeps the running settings.
void Reload(const dxHeadlessOptions& options, dxHeadlessBridge& bridge, dxServiceNotifier& notifier,
            const dxHeadlessBridge::LogFunction& log) {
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
        bridge.Reconfigure(settings.address, settings.universe, settings.verbose);
    }
    notifier.Ready(ServiceStatus(bridge));
}

#ifdef VELDRIN_HAVE_MONITOR
int RunWithMonitor(dxDmxSource& source, const dxBridgeSettings& settings,
                   const std::atomic<bool>& stop) {
    // The monitor owns the terminal: log lines go to its foot.
    dxTerminalMonitor monitor;
    dxHeadlessBridge bridge(source, settings.address, settings.universe, settings.verbose,
                            [&monitor](const std::string& line) { monitor.AddLogLine(line); });
    if (!bridge.Ready()) return 1;
    dxBridgeCounters lastSecond;
    dxMonitorView view;
    int ticks = 0;
    bridge.Run(stop, [&] {
        const auto now = dxTerminalMonitor::Clock::now();
        monitor.Track(bridge.Bridge().Input().data, now);
        if (++ticks % kTicksPerSecond == 0) {
            const dxBridgeCounters& counters = bridge.Bridge().Counters();
            view.packetsPerSecond =
                static_cast<double>(counters.packetsSent - lastSecond.packetsSent);
            lastSecond = counters;
        }
        view.connected = bridge.Bridge().IsConnected();
        view.universe = bridge.Bridge().Universe();
        view.destination = bridge.DestinationText();
        view.nodes = bridge.NodeTexts();
        return monitor.Show(view, now);
    });
    return 0;
}
#endif

}  // namespace

bool ReadRunSettings(const dxHeadlessOptions& options, dxBridgeSettings* settings,
                     std::vector<std::string>* warnings, std::string* error) {
    *settings = dxBridgeSettings();
    if (options.hasConfig) {
        if (!ReadBridgeConfig(options.configPath, settings, warnings, error)) return false;
    } else {
        LoadStoredSettingsUtf8(&settings->address, &settings->universe);
    }
    if (options.hasAddress) settings->address = options.address;
    if (options.hasUniverse) settings->universe = options.universe;
    if (options.verbose) settings->verbose = true;
    return true;
}

std::string ServiceStatus(const dxHeadlessBridge& bridge) {
    std::string status = bridge.Bridge().IsConnected() ? "Connected" : "NOT Connected";
    status += ", universe " + UniverseText(bridge.Bridge().Universe()) + ", ";
    if (!bridge.IsSendingToNodes()) return status + "sending to " + bridge.DestinationText();
    if (!bridge.NodesPortOpen()) return status + "nodes: port 6454 in use";
    const size_t count = bridge.NodeCount();
    return status + std::to_string(count) + (count == 1 ? " node" : " nodes");
}

int RunHeadlessBridge(const dxHeadlessOptions& options, const std::atomic<bool>& stop,
                      std::atomic<bool>* reload, const dxHeadlessBridge::LogFunction& log) {
    dxBridgeSettings settings;
    std::vector<std::string> warnings;
    std::string error;
    if (!ReadRunSettings(options, &settings, &warnings, &error)) {
        log("error: cannot read " + options.configPath + ": " + error);
        return 1;
    }
    for (const std::string& w : warnings) log("warning: " + w);

    dxUsbDmxSource source;
    if (options.monitor) {
#ifdef VELDRIN_HAVE_MONITOR
        return RunWithMonitor(source, settings, stop);
#else
        log("--monitor is not available on this system");
        return 2;
#endif
    }
    dxServiceNotifier notifier;
    dxHeadlessBridge bridge(source, settings.address, settings.universe, settings.verbose, log);
    if (!bridge.Ready()) return 1;
    notifier.Ready(ServiceStatus(bridge));
    int ticks = 0;
    bridge.Run(stop, [&] {
        if (reload != nullptr && reload->exchange(false)) Reload(options, bridge, notifier, log);
        notifier.Tick(dxServiceNotifier::Clock::now());
        // The state in a line, looked at ten times a second.
        if (++ticks % 4 == 0) notifier.Status(ServiceStatus(bridge));
        return true;
    });
    notifier.Stopping();
    log("stopped");
    return 0;
}
