#include "headless/HeadlessBridge.h"

#include <algorithm>
#include <cstdio>

#include "artnet/Ipv4Text.h"
#include "bridge/UsbDmxSource.h"
#include "headless/HeadlessOptions.h"
#ifdef VELDRIN_HAVE_MONITOR
#include "headless/Monitor.h"
#endif
#include "headless/TickClock.h"
#include "settings/BridgeSettings.h"

namespace {

const int kTicksPerSecond = 1000 / bridge::kTickMs;

std::string UniverseText(UniverseCode universe) {
    char text[8];
    std::snprintf(text, sizeof(text), "%02X", universe & 0xFF);
    return text;
}

}  // namespace

dxHeadlessBridge::dxHeadlessBridge(dxDmxSource& source, const std::string& address,
                                   UniverseCode universe, bool verbose, LogFunction log,
                                   uint16_t destinationPort)
    : m_source(source),
      m_log(std::move(log)),
      m_verbose(verbose),
      m_nodeLog(m_log),
      m_bridge(source, nullptr) {
    m_bridge.SetUniverse(universe);
    if (IsNodesChoice(address)) {
        SetUpNodes(universe);
        return;
    }
    // The socket's set-up failures go to the log, not to standard error.
    dxArtnetSocket::SetMessageFunction(m_log);
    m_socket.reset(new dxArtnetSocket(true, destinationPort));
    m_sink.reset(new dxArtnetSink(*m_socket, m_destination));
    m_bridge.SetSink(m_sink.get());
    m_destination.SetText(address);
}

void dxHeadlessBridge::SetUpNodes(UniverseCode universe) {
    m_nodes.reset(new dxNodesOutput());
    m_nodeLog.SetUniverse(UniverseText(universe));
    m_nodes->SetEventFunction([this](const dxArtnetNode::Event& event) {
        m_nodeLog.Report(event, dxNodeLog::Clock::now());
    });
    m_nodes->SetPortAddress(static_cast<uint8_t>(universe & 0xFF));
    m_bridge.SetSink(m_nodes->Sink());
    m_log("destination: the Art-Net nodes that want universe " + UniverseText(universe) +
          " (polling every 3 s; answering polls on port 6454)");
    m_loggedPortOpen = m_nodes->IsOpen();
    if (!m_loggedPortOpen) {
        m_log(
            "Art-Net port 6454 in use (another program holds it without sharing); nothing is "
            "sent, trying again every 5 s");
    }
}

dxHeadlessBridge::~dxHeadlessBridge() {
    dxArtnetSocket::SetMessageFunction(nullptr);
}

void dxHeadlessBridge::Tick() {
    if (m_nodes != nullptr) {
        m_nodes->Service(m_bridge.IsConnected());
        LogPortState();
        m_nodeLog.Flush(dxNodeLog::Clock::now());
    }
    m_bridge.Tick();
    ++m_ticks;
    LogChanges();
    LogRefusedSends();
    if (m_verbose && m_ticks % kTicksPerSecond == 0) LogCountersEverySecond();
}

void dxHeadlessBridge::Run(const std::atomic<bool>& stop, const std::function<bool()>& afterTick) {
    dxTickClock clock(std::chrono::milliseconds(bridge::kTickMs));
    // With the nodes choice the wait between ticks watches port 6454, so
    // datagrams are read as they come, not left to fill the socket's buffer.
    auto serviceWhileWaiting = [this](dxTickClock::Clock::duration left) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
        if (m_nodes->WaitReadable(static_cast<int>(ms))) m_nodes->Service(m_bridge.IsConnected());
    };
    while (!stop) {
        Tick();
        if (afterTick && !afterTick()) break;
        const uint64_t skipped = m_nodes != nullptr && m_nodes->IsOpen()
                                     ? clock.WaitForNextTick(serviceWhileWaiting)
                                     : clock.WaitForNextTick();
        ReportSkippedTicks(skipped, dxTickClock::Clock::now());
    }
    m_source.Close();
}

std::string dxHeadlessBridge::DestinationText() const {
    if (m_nodes != nullptr) {
        return m_nodes->IsOpen()
                   ? "the nodes that want the universe:"
                   : "nodes, but port 6454 in use: nothing is sent (trying every 5 s)";
    }
    const dxDestination::Snapshot d = m_destination.Get();
    switch (d.state) {
        case dxDestination::State::Resolved:
            return d.text == DottedQuad(d.address) ? d.text
                                                   : d.text + " (" + DottedQuad(d.address) + ")";
        case dxDestination::State::Resolving:
            return d.text + " (resolving)";
        case dxDestination::State::Unresolvable:
            return d.text + " (does not resolve: nothing is sent)";
        case dxDestination::State::Empty:
            break;
    }
    return "(none: nothing is sent)";
}

std::vector<std::string> dxHeadlessBridge::NodeTexts() const {
    std::vector<std::string> texts;
    if (m_nodes == nullptr || !m_nodes->IsOpen()) return texts;
    for (const dxArtnetNode::Node& n : m_nodes->Nodes()) {
        texts.push_back(DottedQuad(n.address) + " (" + n.shortName + ")");
    }
    if (texts.empty()) texts.push_back("(none found yet: nothing is sent)");
    return texts;
}

void dxHeadlessBridge::LogChanges() {
    dxBridgeState state;
    state.connected = m_bridge.IsConnected();
    state.answeringWrongly = m_bridge.IsAnsweringWrongly();
    state.firmwareVersion = state.connected ? m_source.Version() : 0;
    if (!state.connected) state.openFailure = m_source.OpenFailure();
    state.universe = m_bridge.Universe();
    state.nodesChoice = m_nodes != nullptr;
    state.destination = m_destination.Get();
    for (const std::string& line : m_stateLog.Report(state)) m_log(line);
}

// A port that was in use at start, once it is ours (once bound it stays).
void dxHeadlessBridge::LogPortState() {
    if (m_loggedPortOpen || !m_nodes->IsOpen()) return;
    m_log("Art-Net port 6454 bound; looking for nodes");
    m_loggedPortOpen = true;
}

void dxHeadlessBridge::ReportSkippedTicks(uint64_t skipped,
                                          std::chrono::steady_clock::time_point now) {
    const uint64_t tell = m_skippedTicks.Add(skipped, now);
    if (tell == 0) return;
    m_log("warning: " + WithThousandsSeparators(tell) +
          " ticks of 25 ms skipped: the system was too busy to keep the cadence (told at most "
          "once a minute)");
}

// Datagrams the system refused to send (no route, a full buffer, a firewall):
// the reason, at most once a minute, with how many.
void dxHeadlessBridge::LogRefusedSends() {
    const dxBridgeCounters& counters = m_bridge.Counters();
    const uint64_t tell = m_refusedSends.Add(counters.sendsRefused - m_refusedSendsSeen,
                                             dxThrottledCount::Clock::now());
    m_refusedSendsSeen = counters.sendsRefused;
    if (tell == 0) return;
    m_log("warning: " + WithThousandsSeparators(tell) + " datagrams could not be sent: " +
          SocketErrorText(counters.lastSendError) + " (told at most once a minute)");
}

void dxHeadlessBridge::LogCountersEverySecond() {
    const dxBridgeCounters& now = m_bridge.Counters();
    m_log("last second: " + std::to_string(now.packetsSent - m_countersAtLastSecond.packetsSent) +
          " packets sent, " +
          std::to_string(now.framesChanged - m_countersAtLastSecond.framesChanged) +
          " frames changed");
    m_countersAtLastSecond = now;
}

int RunHeadlessBridge(const dxHeadlessOptions& options, const std::atomic<bool>& stop,
                      const dxHeadlessBridge::LogFunction& log) {
    std::string address = "127.0.0.1";
    UniverseCode universe = 0x2FF;
    LoadStoredSettingsUtf8(&address, &universe);
    if (options.hasAddress) address = options.address;
    if (options.hasUniverse) universe = options.universe;

    dxUsbDmxSource source;
    if (!options.monitor) {
        dxHeadlessBridge bridge(source, address, universe, options.verbose, log);
        if (!bridge.Ready()) return 1;
        bridge.Run(stop);
        log("stopped");
        return 0;
    }
#ifdef VELDRIN_HAVE_MONITOR
    // The monitor owns the terminal: log lines go to its foot.
    dxTerminalMonitor monitor;
    dxHeadlessBridge bridge(source, address, universe, options.verbose,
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
#else
    log("--monitor is not available on this system");
    return 2;
#endif
}
