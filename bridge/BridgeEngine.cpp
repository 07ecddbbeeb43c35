#include "bridge/BridgeEngine.h"

#include <algorithm>
#include <cstring>

#include "net/Ipv4Text.h"
#include "net/LocalNetworks.h"

namespace {

#ifdef _WIN32
// A wait on a socket ends on the system tick: the last stretch before a
// deadline is slept on the clock's precise timer instead.
constexpr std::chrono::milliseconds kSocketWaitMargin{16};
#else
constexpr std::chrono::milliseconds kSocketWaitMargin{0};
#endif

// A multicast interface must be one of this machine's addresses: a typo
// would otherwise send nowhere, silently.
bool IsLocalAddress(uint32_t address) {
    for (const dxIpv4Network& n : ReadLocalNetworks()) {
        if (n.address == address) return true;
    }
    return false;
}

bool SameSocketOptions(const dxMulticastOptions& a, const dxMulticastOptions& b) {
    return a.multicastInterface == b.multicastInterface && a.ttl == b.ttl &&
           a.loopback == b.loopback;
}

bool SameSnapshot(const dxDestination::Snapshot& a, const dxDestination::Snapshot& b) {
    return a.text == b.text && a.state == b.state && a.address == b.address &&
           a.version == b.version;
}

}  // namespace

bool dxEngineState::operator==(const dxEngineState& o) const {
    return connected == o.connected && answeringWrongly == o.answeringWrongly &&
           firmwareVersion == o.firmwareVersion && openFailure == o.openFailure &&
           universe == o.universe && net == o.net && artnet == o.artnet &&
           SameSnapshot(destination, o.destination) && nodesPortOpen == o.nodesPortOpen &&
           nodeCount == o.nodeCount && sacn == o.sacn && sacnUniverse == o.sacnUniverse &&
           sacnDestination == o.sacnDestination && sacnMulticastFrom == o.sacnMulticastFrom &&
           sacnTtl == o.sacnTtl && sacnPriority == o.sacnPriority &&
           sacnSourceName == o.sacnSourceName && backup == o.backup &&
           backupSending == o.backupSending && backupDeaf == o.backupDeaf &&
           cidClash == o.cidClash && backupTimeoutMs == o.backupTimeoutMs;
}

dxBridgeEngine::dxBridgeEngine(dxDmxSource& source, UniverseCode universe)
    : m_source(source), m_bridge(source, nullptr) {
    m_choice.universe = universe;
    m_bridge.SetUniverse(universe);
}

dxBridgeEngine::~dxBridgeEngine() {
    Stop();
}

void dxBridgeEngine::ChooseLocked(const std::function<void(Choice&)>& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    change(m_choice);
    ++m_choice.version;
}

void dxBridgeEngine::SetUniverse(UniverseCode universe) {
    ChooseLocked([universe](Choice& c) { c.universe = universe; });
}

bool dxBridgeEngine::Choose(const dxOutputChoice& choice, std::string* error) {
    return ChooseOutput(nullptr, 0, choice, error);
}

bool dxBridgeEngine::Choose(UniverseCode universe, uint8_t net, const dxOutputChoice& choice,
                            std::string* error) {
    return ChooseOutput(&universe, net, choice, error);
}

bool dxBridgeEngine::ChooseOutput(const UniverseCode* universe, uint8_t net,
                                  const dxOutputChoice& choice, std::string* error) {
    Prepared prepared;
    if (!Prepare(choice, &prepared, error)) return false;
    if (universe != nullptr) {
        prepared.setUniverse = true;
        prepared.universe = *universe;
        prepared.net = net;
    }
    Commit(std::move(prepared));
    return true;
}

bool dxBridgeEngine::Check(const dxOutputChoice& choice, std::string* error) {
    if (choice.sacn) {
        const uint32_t from = choice.sacnSocket.multicastInterface;
        if (from != 0 && !IsLocalAddress(from)) {
            *error =
                "--multicast-interface " + DottedQuad(from) + ": this machine has no such address";
            return false;
        }
    }
    return true;
}

bool dxBridgeEngine::Prepare(const dxOutputChoice& choice, Prepared* prepared, std::string* error) {
    if (!Check(choice, error)) return false;
    prepared->output = choice;
    bool artnetSocketMade = false, sameSacnSocket = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        artnetSocketMade = m_artnetSocketMade;
        sameSacnSocket = m_choice.output.sacn &&
                         SameSocketOptions(m_choice.output.sacnSocket, choice.sacnSocket);
    }
    // The Art-Net socket for addresses is made the first time an address is
    // chosen, here on the caller's thread, and kept.
    if (choice.artnet == dxOutputChoice::Artnet::Address && !artnetSocketMade) {
        prepared->artnetSocket.reset(new dxArtnetSocket(true));
        if (!prepared->artnetSocket->HasSocket()) {
            *error = "the Art-Net socket cannot be had: " + prepared->artnetSocket->Error();
            return false;
        }
    }
    if (choice.sacn && !sameSacnSocket) {
        prepared->sacnSocket.reset(
            new dxSystemUdpSocket(dxUdpOptions::MulticastSender(choice.sacnSocket)));
        if (!prepared->sacnSocket->IsOpen()) {
            *error = "the sACN socket cannot be had: " + prepared->sacnSocket->Error();
            return false;
        }
    }
    return true;
}

void dxBridgeEngine::Commit(Prepared prepared) {
    ChooseLocked([&](Choice& c) {
        c.output = prepared.output;
        if (prepared.setUniverse) {
            c.universe = prepared.universe;
            c.net = prepared.net;
        }
        ++c.outputVersion;
        if (prepared.sacnSocket != nullptr) m_handedSacnSocket = std::move(prepared.sacnSocket);
        if (prepared.artnetSocket != nullptr) {
            m_handedSocket = std::move(prepared.artnetSocket);
            m_artnetSocketMade = true;
        }
    });
}

void dxBridgeEngine::UseAddress(const std::string& text) {
    std::string unused;
    Choose(dxOutputChoice::ArtnetTo(text), &unused);
}

void dxBridgeEngine::UseNodes() {
    std::string unused;
    Choose(dxOutputChoice::ArtnetNodes(), &unused);
}

void dxBridgeEngine::UseSacn(const dxSacnSink::Identity& identity) {
    // The defaults: the universe's multicast group, the system's interface,
    // loopback on so that a receiver here hears it. A socket that cannot be
    // had leaves the output as it was.
    std::string unused;
    Choose(dxOutputChoice::SacnMulticast(identity), &unused);
}

void dxBridgeEngine::SetArtnetSocket(std::unique_ptr<dxArtnetSocket> socket) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handedSocket = std::move(socket);
    m_artnetSocketMade = true;
    ++m_choice.version;
}

void dxBridgeEngine::AddListener(dxEngineListener* listener) {
    m_listeners.push_back(listener);
}

void dxBridgeEngine::Start(StateListener onChange) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onChange = std::move(onChange);
    }
    m_thread = std::thread([this] { Run(); });
}

void dxBridgeEngine::Stop() {
    if (m_stopped) return;
    m_stopped = true;
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_bridge.SetSink(nullptr);
    m_both.reset();
    m_sacn.Off();  // receivers let go of the universe at once
    m_nodes.reset();
    m_gate.Off();
    m_source.Close();
}

dxBridgeEngine::State dxBridgeEngine::GetState() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

dxEngineSnapshot dxBridgeEngine::Snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_snapshot;
}

void dxBridgeEngine::Run() {
    dxTickClock clock{std::chrono::milliseconds(bridge::kTickMs)};
    while (!m_stop) {
        Tick();
        WaitForNextTick(clock);
    }
}

// With the nodes output the wait between ticks watches port 6454, so that
// datagrams are read as they come instead of filling the socket's buffer.
void dxBridgeEngine::WaitForNextTick(dxTickClock& clock) {
    auto serviceWhileWaiting = [this, &clock](dxTickClock::Clock::duration left) {
        if (left <= kSocketWaitMargin) return clock.SleepToDeadline();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(left - kSocketWaitMargin)
                .count() +
            1;
        if (m_nodes->WaitReadable(static_cast<int>(ms))) m_nodes->Service(m_bridge.IsConnected());
    };
    const uint64_t skipped =
        m_nodes != nullptr && m_nodes->IsOpen() && m_nodes->CanWaitForDatagrams()
            ? clock.WaitForNextTick(serviceWhileWaiting)
            : clock.WaitForNextTick();
    if (skipped == 0) return;
    dxEngineListener::Event event;
    event.kind = dxEngineListener::Event::Kind::TicksSkipped;
    event.count = skipped;
    event.when = dxTickClock::Clock::now();
    m_pendingEvents.push_back(event);
}

void dxBridgeEngine::Tick() {
    ApplyChoice();
    WatchThePrimary();  // first: whether this tick's outputs may send
    ServiceOutputs();
    m_bridge.Tick();
    ++m_ticks;
    Publish();
}

// What was chosen since the last tick, all at once.
void dxBridgeEngine::ApplyChoice() {
    Choice choice;
    std::unique_ptr<dxSystemUdpSocket> sacnSocket;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_choice.version == m_appliedVersion) return;
        choice = m_choice;
        sacnSocket = std::move(m_handedSacnSocket);
        if (m_handedSocket != nullptr) {
            m_bridge.SetSink(nullptr);  // until ChooseSink below
            m_both.reset();
            m_address.TakeSocket(std::move(m_handedSocket));
        }
    }
    m_appliedVersion = choice.version;
    m_bridge.SetUniverse(choice.universe);
    m_bridge.SetNet(choice.net);
    if (m_nodes != nullptr) m_nodes->SetPortAddress(m_bridge.PortAddress());
    if (choice.outputVersion != m_appliedOutputVersion) {
        m_appliedOutputVersion = choice.outputVersion;
        ApplyOutput(choice.output, std::move(sacnSocket));
    }
    ChooseSink();
}

void dxBridgeEngine::ApplyOutput(const dxOutputChoice& choice,
                                 std::unique_ptr<dxSystemUdpSocket> sacnSocket) {
    m_bridge.SetSink(nullptr);  // until ChooseSink
    m_both.reset();
    if (choice.sacn) {
        m_sacn.Use(choice, std::move(sacnSocket));
        dxEngineListener::Event event;
        event.kind = dxEngineListener::Event::Kind::SacnChosen;
        m_pendingEvents.push_back(event);
    } else {
        m_sacn.Off();
    }
    m_output = choice;
    UseArtnet(choice);
    if (m_gate.Use(choice)) m_sacn.EndStream();
    if (m_nodes != nullptr) m_nodes->SetBackup(choice.IsBackup(), !m_gate.MaySend());
}

void dxBridgeEngine::UseArtnet(const dxOutputChoice& choice) {
    // A backup sending Art-Net is a node on port 6454 whatever its
    // destination: it hears its primary there, and others find it there.
    const bool nodes = choice.artnet == dxOutputChoice::Artnet::Nodes;
    const bool node = nodes || (choice.IsBackup() && choice.artnet != dxOutputChoice::Artnet::None);
    if (!node) m_nodes.reset();  // port 6454 to others
    m_address.SetAddress(choice.artnet == dxOutputChoice::Artnet::Address ? choice.address
                                                                          : std::string());
    if (node && m_nodes == nullptr) StartNodes(nodes);
}

uint16_t dxBridgeEngine::SacnUniverse() const {
    return m_output.sacnUniverse != 0 ? m_output.sacnUniverse
                                      : static_cast<uint16_t>(m_bridge.PortAddress() + 1);
}

// A backup: what it heard of its primary decides, before the cycle's tick,
// whether that tick may send. Taking over starts with the burst of four.
void dxBridgeEngine::WatchThePrimary() {
    if (!m_gate.IsBackup()) return;
    const dxBackupRule::Change change = m_gate.Update(
        dxBackupGate::Clock::now(), m_bridge.IsConnected(), SacnUniverse(), m_nodes.get());
    if (m_nodes != nullptr) m_nodes->SetBackup(true, !m_gate.MaySend());
    if (change == dxBackupRule::Change::None) return;
    dxEngineListener::Event event;
    if (change == dxBackupRule::Change::TookOver) {
        event.kind = dxEngineListener::Event::Kind::TookOver;
        ChooseSink();
        m_bridge.Burst();
    } else {
        event.kind = dxEngineListener::Event::Kind::SteppedBack;
        m_sacn.EndStream();  // receivers let go at once
        ChooseSink();
    }
    event.backup = m_gate.Status(dxBackupGate::Clock::now());
    m_pendingEvents.push_back(event);
}

// A port that another program holds is tried again every few seconds;
// nothing is sent until then.
void dxBridgeEngine::StartNodes(bool tell) {
    m_nodes = m_openNodes ? m_openNodes() : std::unique_ptr<dxNodesChannel>(new dxNodesOutput());
    m_nodes->SetEventFunction([this](const dxArtnetNode::Event& node) {
        dxEngineListener::Event event;
        event.kind = dxEngineListener::Event::Kind::Node;
        event.node = node;
        event.when = dxTickClock::Clock::now();
        m_pendingEvents.push_back(event);
        m_nodesChanged = true;
    });
    m_nodes->SetPortAddress(m_bridge.PortAddress());
    m_nodesPortToldOpen = m_nodes->IsOpen();
    m_nodesChanged = true;
    if (!tell) return;  // a backup's node, for its ears only
    dxEngineListener::Event event;
    event.kind = dxEngineListener::Event::Kind::NodesChosen;
    m_pendingEvents.push_back(event);
}

void dxBridgeEngine::ChooseSink() {
    dxDmxSink* artnet = nullptr;
    if (m_output.artnet == dxOutputChoice::Artnet::Address) artnet = m_address.Sink();
    if (m_output.artnet == dxOutputChoice::Artnet::Nodes && m_nodes != nullptr) {
        artnet = m_nodes->Sink();
    }
    dxDmxSink* sacn = m_sacn.Sink();
    m_both.reset();
    m_artnetCounter.inner = artnet;
    if (artnet != nullptr) artnet = &m_artnetCounter;
    if (artnet != nullptr && sacn != nullptr) {
        m_both.reset(new dxFanOutSink({artnet, sacn}));
        m_bridge.SetSink(m_both.get());
    } else {
        m_bridge.SetSink(artnet != nullptr ? artnet : sacn);
    }
    if (!m_gate.MaySend()) m_bridge.SetSink(nullptr);
}

void dxBridgeEngine::ServiceOutputs() {
    // Told the time even while a backup stands by, so that a takeover's
    // burst is timed from now; it sends nothing then, no keep-alive either.
    m_sacn.Tick(dxSacnSink::Clock::now(), m_bridge.IsConnected(), m_gate.MaySend());
    if (m_nodes == nullptr) return;
    m_nodes->Service(m_bridge.IsConnected());
    // A port that was in use at start, once it is ours (once bound it stays).
    if (!m_nodesPortToldOpen && m_nodes->IsOpen()) {
        m_nodesPortToldOpen = true;
        dxEngineListener::Event event;
        event.kind = dxEngineListener::Event::Kind::PortBound;
        m_pendingEvents.push_back(event);
    }
}

dxBridgeEngine::State dxBridgeEngine::CurrentState() const {
    State s;
    s.connected = m_bridge.IsConnected();
    s.answeringWrongly = m_bridge.IsAnsweringWrongly();
    s.firmwareVersion = s.connected ? m_source.Version() : 0;
    if (!s.connected) s.openFailure = m_source.OpenFailure();
    s.universe = m_bridge.Universe();
    s.net = m_bridge.Net();
    s.artnet = m_output.artnet;
    if (m_output.artnet == dxOutputChoice::Artnet::Address) s.destination = m_address.Destination();
    if (m_nodes != nullptr) {
        s.nodesPortOpen = m_nodes->IsOpen();
        s.nodeCount = m_nodes->NodeCount();
    }
    s.backup = m_gate.IsBackup();
    s.backupSending = s.backup && m_gate.MaySend();
    s.backupDeaf = m_gate.Deaf();
    s.cidClash = m_gate.CloneHeard(dxBackupGate::Clock::now());
    if (s.backup) s.backupTimeoutMs = static_cast<uint32_t>(m_output.backupTimeout.count());
    if (m_sacn.IsOn()) {
        s.sacn = true;
        s.sacnUniverse = SacnUniverse();
        s.sacnDestination =
            m_output.sacnUnicast != 0 ? m_output.sacnUnicast : e131::MulticastGroup(s.sacnUniverse);
        s.sacnMulticastFrom = m_output.sacnSocket.multicastInterface;
        s.sacnTtl = m_output.sacnSocket.ttl;
        s.sacnPriority = m_output.sacnIdentity.priority;
        s.sacnSourceName = e131::FitSourceName(m_output.sacnIdentity.sourceName);
    }
    if (m_output.artnet == dxOutputChoice::Artnet::Nodes) {
        s.output = Output::Nodes;
    } else if (m_output.artnet == dxOutputChoice::Artnet::Address) {
        s.output = Output::Address;
    } else if (s.sacn) {
        s.output = Output::Sacn;
    }
    return s;
}

void dxBridgeEngine::Publish() {
    const State now = CurrentState();
    bool changed = false;
    StateListener onChange;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        changed = !m_published || !(now == m_state);
        m_published = true;
        if (changed) m_state = now;
        m_snapshot.state = now;
        std::memcpy(m_snapshot.levels, m_bridge.Input().data, sizeof(m_snapshot.levels));
        m_snapshot.counters = Counters();
        m_snapshot.ticks = m_ticks;
        m_snapshot.backup = m_gate.Status(dxBackupGate::Clock::now());
        if (changed || m_nodesChanged) {
            m_snapshot.nodes =
                m_nodes != nullptr ? m_nodes->Nodes() : std::vector<dxArtnetNode::Node>();
        }
        onChange = m_onChange;
    }
    m_nodesChanged = false;
    std::vector<dxEngineListener::Event> events;
    events.swap(m_pendingEvents);
    for (const dxEngineListener::Event& event : events) Tell(event, now);
    if (changed) {
        for (dxEngineListener* l : m_listeners) l->OnStateChanged(now);
        if (onChange) onChange();
    }
    TellRefusedSends(now);
    for (dxEngineListener* l : m_listeners) l->OnTick(m_ticks, Counters());
}

dxBridgeCounters dxBridgeEngine::Counters() const {
    dxBridgeCounters c = m_bridge.Counters();
    c.artnetSent = m_artnetCounter.sent;
    c.sacnSent = m_sacn.PacketsSent();
    c.packetsSent = c.artnetSent + c.sacnSent;
    return c;
}

void dxBridgeEngine::Tell(dxEngineListener::Event event, const dxEngineState& state) {
    if (event.when == std::chrono::steady_clock::time_point()) {
        event.when = std::chrono::steady_clock::now();
    }
    for (dxEngineListener* l : m_listeners) l->OnEvent(event, state);
}

// Datagrams the system refused since the last tick (no route, a full
// buffer, a firewall), with the reason for the last one.
void dxBridgeEngine::TellRefusedSends(const dxEngineState& state) {
    const dxBridgeCounters& counters = m_bridge.Counters();
    if (counters.sendsRefused == m_refusedSendsTold) return;
    dxEngineListener::Event event;
    event.kind = dxEngineListener::Event::Kind::SendsRefused;
    event.count = counters.sendsRefused - m_refusedSendsTold;
    event.error = counters.lastSendError;
    m_refusedSendsTold = counters.sendsRefused;
    Tell(event, state);
}
