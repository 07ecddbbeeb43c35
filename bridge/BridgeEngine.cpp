/*
 * Runs the bridge cycle on its own thread while other threads choose the universe and the outputs.
 * A choice is checked and its sockets opened on the caller's thread, then stored under m_mutex
 * with a higher version; the next tick sees the version, copies the choice and applies it whole.
 * Each tick then exchanges a frame, lets the outputs work and publishes a state and a snapshot
 * under the same mutex. Listeners are told on the tick thread with the mutex released. The bridge
 * cycle and the outputs are used without the lock, by the tick thread and, after the join, by
 * Stop.
 */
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

// Decides whether the sACN socket already open can serve a new choice.
bool SameSocketOptions(const dxMulticastOptions& a, const dxMulticastOptions& b) {
    return a.multicastInterface == b.multicastInterface && a.ttl == b.ttl &&
           a.loopback == b.loopback;
}

bool SameSnapshot(const dxDestination::Snapshot& a, const dxDestination::Snapshot& b) {
    return a.text == b.text && a.state == b.state && a.address == b.address &&
           a.version == b.version;
}

}  // namespace

// Publish reports a change only when this is false, so a field that is not compared here cannot
// cause a report by itself.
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
           sourcesUnheard == o.sourcesUnheard && cidClash == o.cidClash &&
           backupTimeoutMs == o.backupTimeoutMs && artnetRefusing == o.artnetRefusing &&
           sacnRefusing == o.sacnRefusing;
}

dxBridgeEngine::dxBridgeEngine(dxDmxSource& source, UniverseCode universe,
                               dxUdpSocketFactory& sockets)
    : m_source(source),
      m_sockets(sockets),
      m_bridge(source, nullptr),
      m_outputs(m_bridge, sockets, m_pendingEvents) {
    // Set in both places, since no version is raised here for ApplyChoice to notice.
    m_choice.universe = universe;
    m_bridge.SetUniverse(universe);
}

dxBridgeEngine::~dxBridgeEngine() {
    // A std::thread destroyed while still joinable ends the program.
    Stop();
}

void dxBridgeEngine::ChooseLocked(const std::function<void(Choice&)>& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Runs with m_mutex held, so `change` must be short and must not call anything that locks it
    // again.
    change(m_choice);
    ++m_choice.version;
}

void dxBridgeEngine::SetUniverse(UniverseCode universe) {
    // Leaves outputVersion alone, so the next tick moves the universe without handing the outputs
    // their choice again.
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
    // Nothing is stored until everything is at hand: a failure leaves the running output as it
    // was.
    if (!Prepare(choice, &prepared, error)) return false;
    // A null universe keeps the current universe and net.
    if (universe != nullptr) {
        prepared.setUniverse = true;
        prepared.universe = *universe;
        prepared.net = net;
    }
    Commit(std::move(prepared));
    return true;
}

bool dxBridgeEngine::Check(const dxOutputChoice& choice, std::string* error) {
    // The system refuses sACN to a broadcast address (no SO_BROADCAST), and
    // sACN has no broadcast in any case.
    if (choice.sacn && choice.sacnUnicast != 0 &&
        IsBroadcastAddress(choice.sacnUnicast, ReadLocalNetworks())) {
        *error =
            "sACN goes to a multicast group or to one host, never to a broadcast address, "
            "and " +
            DottedQuad(choice.sacnUnicast) +
            " is one: leave address= out for multicast, or name one receiver";
        return false;
    }
    if (choice.sacn) {
        const uint32_t from = choice.sacnSocket.multicastInterface;
        // 0 names no interface, so there is nothing to look up.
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
        // Held only to read two facts; the sockets are opened after it is released, so that a slow
        // open does not hold up a tick.
        std::lock_guard<std::mutex> lock(m_mutex);
        artnetSocketMade = m_artnetSocketMade;
        sameSacnSocket = m_choice.output.sacn &&
                         SameSocketOptions(m_choice.output.sacnSocket, choice.sacnSocket);
    }
    // The Art-Net socket for addresses is made the first time an address is
    // chosen, here on the caller's thread, and kept.
    if (choice.artnet == dxOutputChoice::Artnet::Address && !artnetSocketMade) {
        prepared->artnetSocket.reset(new dxArtnetSocket(true, ArtDmxPacket::kPort, m_sockets));
        if (!prepared->artnetSocket->HasSocket()) {
            *error = "the Art-Net socket cannot be had: " + prepared->artnetSocket->Error();
            return false;
        }
    }
    // A new priority or source name alone needs no new socket. After a choice without sACN one is
    // opened again, even with equal options.
    if (choice.sacn && !sameSacnSocket) {
        prepared->sacnSocket = m_sockets.Open(dxUdpOptions::MulticastSender(choice.sacnSocket));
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
        // Replaced only by a new socket. If two choices with equal socket options come between two
        // ticks, the second brings none, and the first one's must stay here for ApplyChoice to
        // take.
        if (prepared.sacnSocket != nullptr) m_handedSacnSocket = std::move(prepared.sacnSocket);
        if (prepared.artnetSocket != nullptr) {
            m_handedSocket = std::move(prepared.artnetSocket);
            m_artnetSocketMade = true;
        }
    });
}

void dxBridgeEngine::UseAddress(const std::string& text) {
    // The error is dropped: on a failure the earlier output goes on.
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
    // Enough for ApplyChoice to take the socket and choose the sink again; the output choice
    // itself has not changed.
    ++m_choice.version;
}

void dxBridgeEngine::AddListener(dxEngineListener* listener) {
    // The list has no lock and the tick thread walks it, so listeners are added before Start. They
    // are not owned and must outlive the thread.
    m_listeners.push_back(listener);
}

void dxBridgeEngine::Start(StateListener onChange) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onChange = std::move(onChange);
    }
    // To be called once: assigning to a thread that is still joinable ends the program.
    m_thread = std::thread([this] { Run(); });
}

// Not to be called from a listener, as the tick thread cannot join itself. Further calls do
// nothing, and it also works if Start was never called.
void dxBridgeEngine::Stop() {
    if (m_stopped) return;
    m_stopped = true;
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    // Only after the join, since a running tick would still be using the outputs and the source.
    m_outputs.Off();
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

void dxBridgeEngine::SetTickGrid(std::chrono::steady_clock::time_point origin, TickReport report) {
    // Read by the tick thread without a lock, so the grid must be set before Start.
    m_gridOrigin = origin;
    m_report = std::move(report);
}

// On a grid, the clock starts at the grid's last tick: its deadlines are
// the grid's from then on.
dxTickClock::Clock::time_point dxBridgeEngine::FirstDue() const {
    const auto now = dxTickClock::Clock::now();
    if (!m_report || now < m_gridOrigin) return now;
    const std::chrono::milliseconds period(bridge::kTickMs);
    // The division gives a whole number of periods: 60 ms after the origin, 60 / 25 is 2, and the
    // first tick is due at 50 ms, already past.
    return m_gridOrigin + period * ((now - m_gridOrigin) / period);
}

void dxBridgeEngine::Run() {
    m_due = FirstDue();
    dxTickClock clock{std::chrono::milliseconds(bridge::kTickMs), m_due};
    while (!m_stop) {
        Tick();
        WaitForNextTick(clock);
        // The clock now points at the tick after the coming one; one period less is the coming
        // tick's own deadline, also after skipped ticks.
        m_due = clock.NextDeadline() - std::chrono::milliseconds(bridge::kTickMs);
    }
}

// With the nodes output the wait between ticks watches port 6454, so that
// datagrams are read as they come instead of filling the socket's buffer.
void dxBridgeEngine::WaitForNextTick(dxTickClock& clock) {
    auto serviceWhileWaiting = [this, &clock](dxTickClock::Clock::duration left) {
        if (left <= kSocketWaitMargin) return clock.SleepToDeadline();
        // The cast cuts off fractions, so 1 is added: with 0.4 ms left the wait is 1 ms and not 0,
        // which would turn the wait into a busy loop.
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(left - kSocketWaitMargin)
                .count() +
            1;
        m_outputs.WaitForDatagrams(static_cast<int>(ms));
    };
    const uint64_t skipped = m_outputs.CanWaitForDatagrams()
                                 ? clock.WaitForNextTick(serviceWhileWaiting)
                                 : clock.WaitForNextTick();
    if (skipped == 0) return;
    dxEngineListener::Event event;
    event.kind = dxEngineListener::Event::Kind::TicksSkipped;
    event.count = skipped;
    // Stamped now, because the event is told only when the next tick publishes.
    event.when = dxTickClock::Clock::now();
    m_pendingEvents.push_back(event);
}

void dxBridgeEngine::Tick() {
    // First, so that one choice holds for the whole tick. Publish comes last, to show what this
    // tick did.
    ApplyChoice();
    m_outputs.BeforeTick();
    m_bridge.Tick();
    m_outputs.AfterTick();
    if (m_report) {
        const std::chrono::milliseconds period(bridge::kTickMs);
        // A deadline before the origin counts as 0; a negative number would become huge in the
        // unsigned tick number.
        const dxTickClock::Clock::duration sinceOrigin =
            m_due > m_gridOrigin ? m_due - m_gridOrigin : dxTickClock::Clock::duration::zero();
        // Rounds to the nearest tick: a deadline 74.9 ms after the origin gives (74.9 + 12.5) /
        // 25, so tick 3, where plain division would give 2.
        m_report(static_cast<uint64_t>((sinceOrigin + period / 2) / period),
                 m_outputs.TakeTickSends());
    }
    ++m_ticks;
    Publish();
}

// What was chosen since the last tick, all at once.
void dxBridgeEngine::ApplyChoice() {
    Choice choice;
    std::unique_ptr<dxUdpSocket> sacnSocket;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The usual case: nothing new was chosen, and the tick goes on with what it has.
        if (m_choice.version == m_appliedVersion) return;
        choice = m_choice;
        // Taken under the same lock as the copy, so that the socket and the choice it was opened
        // for stay together.
        sacnSocket = std::move(m_handedSacnSocket);
        if (m_handedSocket != nullptr) m_outputs.TakeArtnetSocket(std::move(m_handedSocket));
    }
    m_appliedVersion = choice.version;
    m_bridge.SetUniverse(choice.universe);
    m_bridge.SetNet(choice.net);
    // After SetUniverse and SetNet, as the Port-Address is made of both.
    m_outputs.SetPortAddress(m_bridge.PortAddress());
    if (choice.outputVersion != m_appliedOutputVersion) {
        m_appliedOutputVersion = choice.outputVersion;
        m_outputs.Use(choice.output, std::move(sacnSocket));
    }
    // Last, because a new socket or choice can replace the sink the bridge points to, and the
    // coming Tick must not use the old one.
    m_outputs.ChooseSink();
}

dxBridgeEngine::State dxBridgeEngine::CurrentState() const {
    State s;
    s.connected = m_bridge.IsConnected();
    s.answeringWrongly = m_bridge.IsAnsweringWrongly();
    // The version is asked for only while connected and the open failure only while not, so
    // neither shows an old value.
    s.firmwareVersion = s.connected ? m_source.Version() : 0;
    if (!s.connected) s.openFailure = m_source.OpenFailure();
    s.universe = m_bridge.Universe();
    s.net = m_bridge.Net();
    m_outputs.AddState(&s);
    const dxOutputChoice& output = m_outputs.Choice();
    // Art-Net goes first: with an address and sACN both chosen, output is Address and the sacn
    // field alone tells of the other.
    if (output.artnet == dxOutputChoice::Artnet::Nodes) {
        s.output = Output::Nodes;
    } else if (output.artnet == dxOutputChoice::Artnet::Address) {
        s.output = Output::Address;
    } else if (s.sacn) {
        s.output = Output::Sacn;
    }
    return s;
}

void dxBridgeEngine::Publish() {
    // Worked out before locking, to keep the lock short.
    const State now = CurrentState();
    bool changed = false;
    StateListener onChange;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first publication counts as a change even if the state equals the default one.
        changed = !m_published || !(now == m_state);
        m_published = true;
        if (changed) m_state = now;
        m_snapshot.state = now;
        std::memcpy(m_snapshot.levels, m_bridge.Input().data, sizeof(m_snapshot.levels));
        m_snapshot.counters = Counters();
        m_snapshot.ticks = m_ticks;
        m_snapshot.backup = m_outputs.BackupStatus();
        // TakeNodesChanged stands on the left so that it is called every tick; behind `changed` it
        // would be skipped whenever the state changed.
        if (m_outputs.TakeNodesChanged() || changed) m_snapshot.nodes = m_outputs.Nodes();
        m_outputs.TakeSources(&m_snapshot.sources, &m_snapshot.sourcesAt);
        // Copied so that it can be called without the lock; a callback that asks for GetState
        // would otherwise block itself.
        onChange = m_onChange;
    }
    std::vector<dxEngineListener::Event> events;
    // Emptied before telling, so that an event added meanwhile waits for the next tick and does
    // not disturb the loop.
    events.swap(m_pendingEvents);
    for (const dxEngineListener::Event& event : events) Tell(event, now);
    if (changed) {
        for (dxEngineListener* l : m_listeners) l->OnStateChanged(now);
        if (onChange) onChange();
    }
    TellRefusedSends(now);
    for (dxEngineListener* l : m_listeners) l->OnTick(m_ticks, Counters());
}

// Must not lock m_mutex, since Publish calls it with the lock held.
dxBridgeCounters dxBridgeEngine::Counters() const {
    dxBridgeCounters c = m_bridge.Counters();
    m_outputs.AddCounters(&c);
    return c;
}

void dxBridgeEngine::Tell(dxEngineListener::Event event, const dxEngineState& state) {
    // An event without a time gets the present one; one stamped when it was queued keeps its own.
    if (event.when == std::chrono::steady_clock::time_point()) {
        event.when = std::chrono::steady_clock::now();
    }
    for (dxEngineListener* l : m_listeners) l->OnEvent(event, state);
}

// Datagrams the system refused since the last tick (no route, a full
// buffer, a firewall), with the reason for the last one.
void dxBridgeEngine::TellRefusedSends(const dxEngineState& state) {
    for (bool sacn : {false, true}) {
        int error = 0;
        const uint64_t refused = m_outputs.Refused(sacn, &error);
        // Slot 0 holds Art-Net's total and slot 1 sACN's, each as last told.
        uint64_t& told = m_refusedTold[sacn ? 1 : 0];
        if (refused == told) continue;
        dxEngineListener::Event event;
        event.kind = dxEngineListener::Event::Kind::SendsRefused;
        // The totals only grow, so the difference is what is new: 12 refused with 9 told gives 3,
        // and 12 is remembered.
        event.count = refused - told;
        event.error = error;
        event.sacn = sacn;
        told = refused;
        Tell(event, state);
    }
}
