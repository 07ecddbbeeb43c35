/*
 * Runs the DMX bridge tick by tick and decides where its frames go: to one Art-Net address, to the
 * Art-Net nodes that want the universe, to sACN, or to Art-Net and sACN together. Reconfigure
 * creates or drops the outputs, and ChooseSink then points the bridge at the right one. A non-null
 * m_nodes stands for the nodes choice and a non-null m_sacnSink for sACN in use, and the other
 * methods test these pointers. The bridge gets plain pointers to sinks owned here, so a new choice
 * of sink has to follow a change of outputs before the next tick. Run repeats Tick at the clock's
 * pace, and Tick also writes the log lines.
 */
#include "headless/HeadlessBridge.h"

#include <algorithm>
#include <cstdio>

#include "artnet/Ipv4Text.h"
#include "artnet/LocalNetworks.h"
#include "bridge/TickClock.h"
#include "bridge/UsbDmxSource.h"
#include "headless/BridgeConfig.h"

namespace {

const int kTicksPerSecond = 1000 / bridge::kTickMs;
#ifdef _WIN32
constexpr std::chrono::milliseconds kSocketWaitMargin{16};  // a system tick and a bit
#else
constexpr std::chrono::milliseconds kSocketWaitMargin{0};
#endif

}  // namespace

// m_nodeLog is built from m_log, not from `log`, which has been moved from by then; m_log must
// therefore stay declared before it in the class. The bridge starts without a sink until
// Reconfigure sets one.
dxHeadlessBridge::dxHeadlessBridge(dxDmxSource& source, const std::string& address,
                                   UniverseCode universe, bool verbose, LogFunction log,
                                   uint16_t destinationPort)
    : m_source(source),
      m_log(std::move(log)),
      m_destinationPort(destinationPort),
      m_nodeLog(m_log),
      m_bridge(source, nullptr) {
    Reconfigure(address, universe, verbose);
}

// Sets up the Art-Net side only and leaves the protocol and sACN alone. Either branch points the
// bridge straight at an Art-Net sink.
void dxHeadlessBridge::Reconfigure(const std::string& address, UniverseCode universe,
                                   bool verbose) {
    m_verbose = verbose;
    m_bridge.SetUniverse(universe);
    if (IsNodesChoice(address)) {
        UseNodes(universe);
    } else {
        UseAddress(address);
    }
}

// Applies all settings: the Art-Net side first, then sACN, then the sink. ChooseSink comes last
// because the shorter Reconfigure has already set an Art-Net sink, which is wrong for Sacn and
// Both.
bool dxHeadlessBridge::Reconfigure(const dxBridgeSettings& settings,
                                   const dxSacnSink::Identity& identity, std::string* error) {
    m_protocol = settings.protocol;
    if (settings.protocol == dxProtocol::Sacn) {
        // No Art-Net at all; the address, when it is one, is where sACN goes.
        m_verbose = settings.verbose;
        m_bridge.SetUniverse(settings.universe);
        m_nodes.reset();
        uint32_t unicast = 0;
        const bool isAddress = settings.addressGiven && ParseDottedQuad(settings.address, &unicast);
        // A host name, the nodes choice or an address that was not given leaves the text empty,
        // which LogChanges takes to mean multicast.
        m_destination.SetText(isAddress ? settings.address : "");
    } else {
        Reconfigure(settings.address, settings.universe, settings.verbose);
    }
    if (settings.protocol == dxProtocol::ArtNet) {
        EndSacn();
    } else if (!UseSacn(settings, identity, error)) {
        return false;
    }
    ChooseSink();
    return true;
}

void dxHeadlessBridge::ChooseSink() {
    dxDmxSink* artnet = m_nodes != nullptr ? m_nodes->Sink() : m_sink.get();
    switch (m_protocol) {
        case dxProtocol::ArtNet:
            m_bridge.SetSink(artnet);
            break;
        case dxProtocol::Sacn:
            m_bridge.SetSink(m_sacnSink.get());
            break;
        case dxProtocol::Both:
            // reset destroys the previous fan-out while the bridge still points at it, so no tick
            // may come between this line and the next.
            m_both.reset(new dxFanOutSink({artnet, m_sacnSink.get()}));
            m_bridge.SetSink(m_both.get());
            break;
    }
}

// A multicast interface must be one of this machine's addresses: a typo
// would otherwise send nowhere, silently.
static bool IsLocalAddress(uint32_t address) {
    for (const dxIpv4Network& n : ReadLocalNetworks()) {
        if (n.address == address) return true;
    }
    return false;
}

bool dxHeadlessBridge::UseSacn(const dxBridgeSettings& settings,
                               const dxSacnSink::Identity& identity, std::string* error) {
    // Checked before anything is torn down, so a mistyped interface leaves a running sACN stream
    // as it was. Zero means that no interface was chosen.
    if (settings.multicastInterface != 0 && !IsLocalAddress(settings.multicastInterface)) {
        *error = "--multicast-interface " + DottedQuad(settings.multicastInterface) +
                 ": this machine has no such address";
        return false;
    }
    dxSacnSocket::Options options;
    options.multicastInterface = settings.multicastInterface;
    options.ttl = settings.ttl;
    // When interface, TTL and priority are unchanged, socket and sink are kept and receivers see
    // no break; a new universe or unicast address is applied to the existing sink below. A
    // priority going from 100 to 120 ends the stream and starts another.
    const bool same =
        m_sacnSocket != nullptr && options.multicastInterface == m_sacnOptions.multicastInterface &&
        options.ttl == m_sacnOptions.ttl && identity.priority == m_sacnIdentity.priority;
    if (!same) {
        EndSacn();
        m_sacnSocket.reset(new dxSacnSocket(options));
        if (!m_sacnSocket->IsOpen()) {
            *error = "the sACN socket cannot be had: " + m_sacnSocket->Error();
            // A socket that did not open is dropped, so a non-null m_sacnSocket means an open one
            // and the next attempt starts afresh.
            m_sacnSocket.reset();
            return false;
        }
        m_sacnOptions = options;
        m_sacnIdentity = identity;
        m_sacnSink.reset(new dxSacnSink(*m_sacnSocket, identity));
    }
    m_sacnSink->SetFixedUniverse(settings.sacnUniverse);
    uint32_t unicast = 0;
    // sACN goes to the universe's multicast group unless an address of
    // its own was given for it.
    const bool isAddress = settings.protocol == dxProtocol::Sacn && settings.addressGiven &&
                           ParseDottedQuad(settings.address, &unicast);
    // Zero selects multicast. With Both, the address belongs to Art-Net, so sACN stays on
    // multicast there.
    m_sacnSink->SetUnicast(isAddress ? unicast : 0);
    // Kept for SacnText, so it must be set before the log line below. Without a fixed universe the
    // low byte plus one is used, since sACN universes start at 1: 0x205 gives 6 and 0x2FF gives
    // 256.
    m_sacnUniverse = settings.sacnUniverse != 0
                         ? settings.sacnUniverse
                         : static_cast<uint16_t>((settings.universe & 0xFF) + 1);
    m_log("sACN: " + SacnText() + ", priority " + std::to_string(identity.priority) + ", TTL " +
          std::to_string(options.ttl) + ", source \"" + e131::FitSourceName(identity.sourceName) +
          "\"");
    return true;
}

// Terminate needs the socket, so it comes first. Then the users go before what they use: the
// fan-out, the sink, the socket. The null check lets Run and the destructor both call this.
void dxHeadlessBridge::EndSacn() {
    if (m_sacnSink != nullptr) m_sacnSink->Terminate();
    m_both.reset();
    m_sacnSink.reset();
    m_sacnSocket.reset();
}

std::string dxHeadlessBridge::SacnText() const {
    if (m_sacnSink == nullptr) return std::string();
    const uint32_t unicast = m_sacnSink->Destination() >> 28 == 0xE ? 0 : m_sacnSink->Destination();
    const std::string to = unicast != 0
                               ? DottedQuad(unicast) + " (unicast)"
                               : DottedQuad(e131::MulticastGroup(m_sacnUniverse)) + " (multicast" +
                                     (m_sacnOptions.multicastInterface != 0
                                          ? " from " + DottedQuad(m_sacnOptions.multicastInterface)
                                          : std::string()) +
                                     ")";
    return "universe " + std::to_string(m_sacnUniverse) + " to " + to + " port 5568";
}

void dxHeadlessBridge::UseAddress(const std::string& address) {
    m_nodes.reset();  // leaves port 6454 to others
    if (m_socket == nullptr) {
        // The socket's set-up failures go to the log, not to standard error.
        dxArtnetSocket::SetMessageFunction(
            [this](const std::string& text) { m_log("error: " + text); });
        // Made once and kept for later addresses: the sink works from m_destination, so a new
        // address needs only SetText. The message function is set beforehand so that it catches
        // failures in this constructor.
        m_socket.reset(new dxArtnetSocket(true, m_destinationPort));
        m_sink.reset(new dxArtnetSink(*m_socket, m_destination));
    }
    m_bridge.SetSink(m_sink.get());
    m_destination.SetText(address);
}

void dxHeadlessBridge::UseNodes(UniverseCode universe) {
    m_destination.SetText("");
    // An existing nodes output is kept with its port and only told the new universe; 0x205 becomes
    // port address 0x05.
    if (m_nodes != nullptr) {
        m_nodes->SetPortAddress(static_cast<uint8_t>(universe & 0xFF));
        m_nodeLog.SetUniverse(UniverseText(universe));
        return;
    }
    m_nodeLog.SetUniverse(UniverseText(universe));
    m_nodes.reset(new dxNodesOutput());
    m_nodes->SetEventFunction([this](const dxArtnetNode::Event& event) {
        m_nodeLog.Report(event, dxNodeLog::Clock::now());
    });
    m_nodes->SetPortAddress(static_cast<uint8_t>(universe & 0xFF));
    m_bridge.SetSink(m_nodes->Sink());
    m_log("destination: the Art-Net nodes that want universe " + UniverseText(universe) +
          " (polling every 3 s; answering polls on port 6454)");
    // Remembered so that LogPortState announces the port only if it was not open here.
    m_loggedPortOpen = m_nodes->IsOpen();
    if (!m_loggedPortOpen) {
        m_log(
            "warning: Art-Net port 6454 in use (another program holds it without sharing); "
            "nothing is sent, trying again every 5 s");
    }
}

dxHeadlessBridge::~dxHeadlessBridge() {
    EndSacn();
    // The function captures `this`, so it must not outlive the object.
    dxArtnetSocket::SetMessageFunction(nullptr);
}

// Services the outputs first, with the connection state left by the previous tick, then moves the
// bridge one step. The log calls come after that step, so they report the state it produced.
// LogPortState follows Service so that a port bound there is told in the same tick.
void dxHeadlessBridge::Tick() {
    if (m_sacnSink != nullptr) {
        m_sacnSink->Tick(dxSacnSink::Clock::now(), m_bridge.IsConnected());
    }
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
    dxTickClock clock{std::chrono::milliseconds(bridge::kTickMs)};
    // With the nodes choice the wait between ticks watches port 6454, so
    // datagrams are read as they come, not left to fill the socket's buffer.
    // On Windows a wait on a socket ends on the system tick: there the last
    // stretch before the deadline is slept on the clock's precise timer.
    auto serviceWhileWaiting = [this, &clock](dxTickClock::Clock::duration left) {
        if (left <= kSocketWaitMargin) return clock.SleepToDeadline();
        // The cast cuts fractions off and the added 1 makes up for it: 24.6 ms left without a
        // margin gives 24 + 1 = 25, and with the 16 ms margin 8 + 1 = 9. A rest below 1 ms thus
        // still waits instead of polling with a zero timeout.
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(left - kSocketWaitMargin)
                .count() +
            1;
        if (m_nodes->WaitReadable(static_cast<int>(ms))) m_nodes->Service(m_bridge.IsConnected());
    };
    while (!stop) {
        Tick();
        // A false result ends the run at once, without waiting out the tick. An empty afterTick is
        // allowed.
        if (afterTick && !afterTick()) break;
        // Decided anew on each round, after afterTick, because that callback may reconfigure the
        // bridge and drop m_nodes, which serviceWhileWaiting uses without a check.
        const uint64_t skipped = m_nodes != nullptr && m_nodes->IsOpen()
                                     ? clock.WaitForNextTick(serviceWhileWaiting)
                                     : clock.WaitForNextTick();
        ReportSkippedTicks(skipped, dxTickClock::Clock::now());
    }
    EndSacn();  // receivers let go of the universe at once
    m_source.Close();
}

std::string dxHeadlessBridge::DestinationText() const {
    if (m_protocol == dxProtocol::Sacn) return "sACN " + SacnText();
    if (m_protocol == dxProtocol::Both) return ArtnetDestinationText() + "; sACN " + SacnText();
    return ArtnetDestinationText();
}

std::string dxHeadlessBridge::ArtnetDestinationText() const {
    if (m_nodes != nullptr) {
        return m_nodes->IsOpen()
                   ? "the nodes that want the universe:"
                   : "nodes, but port 6454 in use: nothing is sent (trying every 5 s)";
    }
    // One snapshot, so that state, text and address belong together.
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
    // The list is empty only without the nodes choice or without the port. While searching it
    // holds this one line, so its size is not the number of nodes.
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
    // For sACN alone an empty destination is intended, so it sets the same flag as the nodes
    // choice.
    state.nodesChoice =
        m_nodes != nullptr || (m_protocol == dxProtocol::Sacn && m_destination.Get().text.empty());
    state.destination = m_destination.Get();
    for (const std::string& line : m_stateLog.Report(state)) m_log(line);
}

// A port that was in use at start, once it is ours (once bound it stays).
void dxHeadlessBridge::LogPortState() {
    // Needs m_nodes to be set, which Tick has checked. After the announcement it returns here
    // until UseNodes makes a new output.
    if (m_loggedPortOpen || !m_nodes->IsOpen()) return;
    m_log("Art-Net port 6454 bound; looking for nodes");
    m_loggedPortOpen = true;
}

void dxHeadlessBridge::ReportSkippedTicks(uint64_t skipped,
                                          std::chrono::steady_clock::time_point now) {
    // Called after each wait, also with 0 skipped, and returns 0 while there is nothing to tell.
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
    // sendsRefused is a running total, so only the growth is added: 120 seen and 123 now adds 3.
    // The seen value moves on even when nothing is told, or the same refusals would be counted
    // again.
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
    // `now` is a reference to the live counters, so the copy is made here, after both differences
    // have been taken.
    m_countersAtLastSecond = now;
}
