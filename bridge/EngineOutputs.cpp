#include "bridge/EngineOutputs.h"

#include "bridge/NodesOutput.h"
#include "bridge/TickClock.h"

dxEngineOutputs::dxEngineOutputs(dxBridgeCycle& cycle, dxUdpSocketFactory& sockets, Events& events)
    : m_cycle(cycle), m_sockets(sockets), m_events(events), m_sacn(sockets), m_gate(sockets) {}

void dxEngineOutputs::Add(dxEngineListener::Event::Kind kind) {
    dxEngineListener::Event event;
    event.kind = kind;
    m_events.push_back(event);
}

void dxEngineOutputs::TakeArtnetSocket(std::unique_ptr<dxArtnetSocket> socket) {
    m_cycle.SetSink(nullptr);  // until ChooseSink
    m_both.reset();
    m_address.TakeSocket(std::move(socket));
}

void dxEngineOutputs::SetPortAddress(uint16_t portAddress) {
    if (m_nodes != nullptr) m_nodes->SetPortAddress(portAddress);
}

void dxEngineOutputs::Use(const dxOutputChoice& choice, std::unique_ptr<dxUdpSocket> sacnSocket) {
    m_cycle.SetSink(nullptr);  // until ChooseSink
    m_both.reset();
    if (choice.sacn) {
        // A stream ended for the new choice begins again at once, with the
        // burst of four, not at the next keep-alive: receivers must not
        // drop the source in between.
        if (m_sacn.Use(choice, std::move(sacnSocket))) m_cycle.Burst();
        Add(dxEngineListener::Event::Kind::SacnChosen);
    } else {
        m_sacn.Off();
    }
    m_output = choice;
    UseArtnet(choice);
    if (m_gate.Use(choice)) m_sacn.EndStream();
    if (m_nodes != nullptr) m_nodes->SetBackup(choice.IsBackup(), !m_gate.MaySend());
}

void dxEngineOutputs::UseArtnet(const dxOutputChoice& choice) {
    // A backup sending Art-Net is a node on port 6454 whatever its
    // destination: it hears its primary there, and others find it there.
    const bool nodes = choice.artnet == dxOutputChoice::Artnet::Nodes;
    const bool node = nodes || (choice.IsBackup() && choice.artnet != dxOutputChoice::Artnet::None);
    if (!node) m_nodes.reset();  // port 6454 to others
    m_address.SetAddress(choice.artnet == dxOutputChoice::Artnet::Address ? choice.address
                                                                          : std::string());
    if (node && m_nodes == nullptr) StartNodes(nodes);
}

// A port that another program holds is tried again every few seconds;
// nothing is sent until then.
void dxEngineOutputs::StartNodes(bool tell) {
    m_nodes =
        m_openNodes ? m_openNodes() : std::unique_ptr<dxNodesChannel>(new dxNodesOutput(m_sockets));
    m_nodes->SetEventFunction([this](const dxArtnetNode::Event& node) {
        dxEngineListener::Event event;
        event.kind = dxEngineListener::Event::Kind::Node;
        event.node = node;
        event.when = dxTickClock::Clock::now();
        m_events.push_back(event);
        m_nodesChanged = true;
    });
    m_nodes->SetPortAddress(m_cycle.PortAddress());
    m_nodesPortToldOpen = m_nodes->IsOpen();
    m_nodesChanged = true;
    if (tell) Add(dxEngineListener::Event::Kind::NodesChosen);  // not a backup's ears
}

void dxEngineOutputs::ChooseSink() {
    dxDmxSink* artnet = nullptr;
    if (m_output.artnet == dxOutputChoice::Artnet::Address) artnet = m_address.Sink();
    if (m_output.artnet == dxOutputChoice::Artnet::Nodes && m_nodes != nullptr) {
        artnet = m_nodes->Sink();
    }
    dxDmxSink* sacn = m_sacn.Sink();
    m_both.reset();
    m_artnetCounter.inner = artnet;
    if (artnet != nullptr) artnet = &m_artnetCounter;
    m_sacnCounter.inner = sacn;
    if (sacn != nullptr) sacn = &m_sacnCounter;
    if (artnet != nullptr && sacn != nullptr) {
        m_both.reset(new dxFanOutSink({artnet, sacn}));
        m_cycle.SetSink(m_both.get());
    } else {
        m_cycle.SetSink(artnet != nullptr ? artnet : sacn);
    }
    if (!m_gate.MaySend()) m_cycle.SetSink(nullptr);
}

void dxEngineOutputs::BeforeTick() {
    Listen();  // first: whether this tick's outputs may send
    ServiceOutputs();
}

uint16_t dxEngineOutputs::SacnUniverse() const {
    return m_output.sacnUniverse != 0 ? m_output.sacnUniverse
                                      : static_cast<uint16_t>(m_cycle.PortAddress() + 1);
}

// What was heard on the universe; for a backup, what it heard of its
// primary decides, before the cycle's tick, whether that tick may send.
// Taking over starts with the burst of four.
void dxEngineOutputs::Listen() {
    const dxBackupGate::Clock::time_point now = dxBackupGate::Clock::now();
    const dxBackupRule::Change change =
        m_gate.Update(now, m_cycle.IsConnected(), SacnUniverse(), m_nodes.get());
    TellSourceChanges(now);
    if (!m_gate.IsBackup()) return;
    if (m_nodes != nullptr) m_nodes->SetBackup(true, !m_gate.MaySend());
    if (change == dxBackupRule::Change::None) return;
    dxEngineListener::Event event;
    if (change == dxBackupRule::Change::TookOver) {
        event.kind = dxEngineListener::Event::Kind::TookOver;
        ChooseSink();
        m_cycle.Burst();
    } else {
        event.kind = dxEngineListener::Event::Kind::SteppedBack;
        m_sacn.EndStream();  // receivers let go at once
        ChooseSink();
    }
    event.backup = m_gate.Status(now);
    m_events.push_back(event);
}

namespace {

const dxSourceReport* FindSource(const std::vector<dxSourceReport>& in, const dxHeardSource& s) {
    for (const dxSourceReport& r : in) {
        if (r.source.SameAs(s)) return &r;
    }
    return nullptr;
}

}  // namespace

// The sources are read again when the table changed, and every second so
// that the views' "heard ago" moves and a reload's new priority or primary
// is judged; a source that came, left, or changed its role or outcome is
// told.
void dxEngineOutputs::TellSourceChanges(std::chrono::steady_clock::time_point now) {
    const uint64_t version = m_gate.SourcesVersion();
    if (version == m_sourcesVersion && now - m_sourcesAt < std::chrono::seconds(1)) return;
    std::vector<dxSourceReport> sources = m_gate.Sources();
    m_sourcesVersion = version;
    m_sourcesAt = now;
    m_sourcesChanged = true;
    auto tell = [this, now](dxEngineListener::Event::SourceChange change, const dxSourceReport& r) {
        dxEngineListener::Event event;
        event.kind = dxEngineListener::Event::Kind::Source;
        event.sourceChange = change;
        event.source = r;
        event.when = now;
        m_events.push_back(event);
    };
    for (const dxSourceReport& r : sources) {
        const dxSourceReport* before = FindSource(m_sources, r.source);
        if (before == nullptr) {
            tell(dxEngineListener::Event::SourceChange::Appeared, r);
        } else if (before->verdict.role != r.verdict.role ||
                   before->verdict.outcome != r.verdict.outcome) {
            tell(dxEngineListener::Event::SourceChange::Changed, r);
        }
    }
    for (const dxSourceReport& r : m_sources) {
        if (FindSource(sources, r.source) == nullptr) {
            tell(dxEngineListener::Event::SourceChange::Left, r);
        }
    }
    m_sources.swap(sources);
}

bool dxEngineOutputs::TakeSources(std::vector<dxSourceReport>* sources,
                                  std::chrono::steady_clock::time_point* at) {
    if (!m_sourcesChanged) return false;
    m_sourcesChanged = false;
    *sources = m_sources;
    *at = m_sourcesAt;
    return true;
}

void dxEngineOutputs::ServiceOutputs() {
    // Told the time even while a backup stands by, so that a takeover's
    // burst is timed from now; it sends nothing then, no keep-alive either.
    m_sacn.SetTime(dxSacnSink::Clock::now());
    if (m_nodes == nullptr) return;
    m_nodes->Service(m_cycle.IsConnected());
    // A port that was in use at start, once it is ours (once bound it stays).
    if (!m_nodesPortToldOpen && m_nodes->IsOpen()) {
        m_nodesPortToldOpen = true;
        Add(dxEngineListener::Event::Kind::PortBound);
    }
}

void dxEngineOutputs::AfterTick() {
    m_sacn.Service(m_cycle.IsConnected(), m_gate.MaySend());
}

bool dxEngineOutputs::CanWaitForDatagrams() const {
    return m_nodes != nullptr && m_nodes->IsOpen() && m_nodes->CanWaitForDatagrams();
}

void dxEngineOutputs::WaitForDatagrams(int ms) {
    if (m_nodes->WaitReadable(ms)) m_nodes->Service(m_cycle.IsConnected());
}

void dxEngineOutputs::Off() {
    m_cycle.SetSink(nullptr);
    m_both.reset();
    m_sacn.Off();  // receivers let go of the universe at once
    m_nodes.reset();
    m_gate.Off();
    m_sources.clear();
    m_sourcesChanged = true;
}

void dxEngineOutputs::AddState(dxEngineState* s) const {
    s->artnet = m_output.artnet;
    if (m_output.artnet == dxOutputChoice::Artnet::Address)
        s->destination = m_address.Destination();
    if (m_nodes != nullptr) {
        s->nodesPortOpen = m_nodes->IsOpen();
        s->nodeCount = m_nodes->NodeCount();
    }
    s->backup = m_gate.IsBackup();
    s->backupSending = s->backup && m_gate.MaySend();
    s->backupDeaf = m_gate.Deaf();
    s->sourcesUnheard = m_gate.SourcesUnheard();
    s->cidClash = m_gate.CloneHeard(dxBackupGate::Clock::now());
    if (s->backup) s->backupTimeoutMs = static_cast<uint32_t>(m_output.backupTimeout.count());
    if (m_artnetCounter.inner != nullptr) s->artnetRefusing = m_artnetCounter.refusing;
    if (m_sacnCounter.inner != nullptr) s->sacnRefusing = m_sacnCounter.refusing;
    if (!m_sacn.IsOn()) return;
    s->sacn = true;
    s->sacnUniverse = SacnUniverse();
    s->sacnDestination =
        m_output.sacnUnicast != 0 ? m_output.sacnUnicast : e131::MulticastGroup(s->sacnUniverse);
    s->sacnMulticastFrom = m_output.sacnSocket.multicastInterface;
    s->sacnTtl = m_output.sacnSocket.ttl;
    s->sacnPriority = m_output.sacnIdentity.priority;
    s->sacnSourceName = e131::FitSourceName(m_output.sacnIdentity.sourceName);
}

void dxEngineOutputs::AddCounters(dxBridgeCounters* c) const {
    c->artnetSent = m_artnetCounter.sent;
    c->sacnSent = m_sacn.PacketsSent();
    c->packetsSent = c->artnetSent + c->sacnSent;
}

dxTickSends dxEngineOutputs::TakeTickSends() {
    dxTickSends sends;
    const uint64_t sacnData = m_sacn.DataPacketsSent();
    if (sacnData != m_sacnDataTold) {
        m_sacnDataTold = sacnData;
        const uint32_t unicast = m_sacn.Unicast();
        if (unicast == 0) {
            sends.sacnMulticast = true;
        } else {
            sends.sacnUnicast.push_back(unicast);
        }
    }
    if (m_artnetCounter.sent != m_artdmxTold) {
        m_artdmxTold = m_artnetCounter.sent;
        if (m_output.artnet == dxOutputChoice::Artnet::Address) {
            const dxDestination::Snapshot d = m_address.Destination();
            if (d.state == dxDestination::State::Resolved) sends.artdmxTo.push_back(d.address);
        } else if (m_nodes != nullptr) {
            for (const dxArtnetNode::Node& n : m_nodes->Nodes())
                sends.artdmxTo.push_back(n.address);
        }
    }
    return sends;
}

bool dxEngineOutputs::TakeNodesChanged() {
    const bool changed = m_nodesChanged;
    m_nodesChanged = false;
    return changed;
}

std::vector<dxArtnetNode::Node> dxEngineOutputs::Nodes() const {
    return m_nodes != nullptr ? m_nodes->Nodes() : std::vector<dxArtnetNode::Node>();
}

// The backup's watch, with the primary it heard named from the sources as
// last judged (they are judged when they change, and every second).
dxBackupStatus dxEngineOutputs::BackupStatus() const {
    dxBackupStatus b = m_gate.Status(dxBackupGate::Clock::now());
    if (!b.primaryEverHeard) return b;
    for (const dxSourceReport& r : m_sources) {
        if (r.verdict.role != dxSourceRole::Primary || !r.source.sendsData) continue;
        b.primaryAddress = r.source.address;
        b.primaryName = r.source.name;
        break;
    }
    return b;
}
