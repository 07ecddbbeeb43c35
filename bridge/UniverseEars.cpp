#include "bridge/UniverseEars.h"

#include <algorithm>

namespace {

// Interfaces come and go; reading them every few seconds is enough.
constexpr std::chrono::seconds kNetworksReadEvery{3};
// A lost membership is taken up again within this, well inside a time-out.
constexpr std::chrono::seconds kJoinAgainEvery{1};
// A flood cannot hold up the tick: the rest waits for the next one.
const size_t kMaxDatagramsPerTick = 256;
const size_t kMaxStreams = 32;

}  // namespace

constexpr dxUniverseEars::Clock::duration dxUniverseEars::kDiscoveryGrace;
constexpr dxUniverseEars::Clock::duration dxUniverseEars::kSameMoment;
constexpr dxUniverseEars::Clock::duration dxUniverseEars::kOtherBackupGrace;

dxUniverseEars::dxUniverseEars(const Settings& settings, Clock::time_point now,
                               dxUdpSocketFactory& sockets, NetworksFunction readNetworks)
    : m_settings(settings),
      m_watch(settings.timeout, settings.artnetNodes ? now + kDiscoveryGrace : now),
      m_sockets(sockets),
      m_readNetworks(std::move(readNetworks)) {}

dxBackupRule::Change dxUniverseEars::Update(Clock::time_point now, bool connected,
                                            uint16_t sacnUniverse, const dxNodesChannel* nodes) {
    if (sacnUniverse != m_tableUniverse) {  // another universe: other sources
        m_table.Clear();
        m_tableUniverse = sacnUniverse;
    }
    if (nodes != nullptr) HearArtnet(*nodes);
    if (m_settings.sacn) {
        ListenToSacn(sacnUniverse, now);
        JoinAgainNowAndThen(now);
        if (m_sacnPort != nullptr) HearSacn(*m_sacnPort, now, sacnUniverse);
        if (m_discoveryPort != nullptr) HearSacn(*m_discoveryPort, now, sacnUniverse);
    }
    m_table.Forget(now);
    if (!m_settings.claim.backup) return dxBackupRule::Change::None;
    return m_watch.Update(now, connected && !Deaf());
}

void dxUniverseEars::Reconfigure(const Settings& settings) {
    const bool relisten = settings.multicastInterface != m_settings.multicastInterface ||
                          settings.sacn != m_settings.sacn ||
                          settings.claim.backup != m_settings.claim.backup;
    if (relisten) CloseSacn();
    m_settings = settings;
    m_watch.SetTimeout(settings.timeout);
}

void dxUniverseEars::CloseSacn() {
    if (m_sacnPort != nullptr && m_joined != 0) {
        m_sacnPort->LeaveGroup(e131::MulticastGroup(m_joined), m_settings.multicastInterface);
    }
    if (m_discoveryPort != nullptr) {
        m_discoveryPort->LeaveGroup(e131::MulticastGroup(e131::kDiscoveryUniverse),
                                    m_settings.multicastInterface);
    }
    m_sacnPort.reset();
    m_discoveryPort.reset();
    m_joined = 0;
    m_triedToListen = false;
}

// A membership goes with its network interface: a USB network adapter
// replugged, a VLAN made again. Asking to join again every few seconds
// costs nothing while the membership stands (the system says it is there)
// and takes the group up again on the new interface once it is gone.
void dxUniverseEars::JoinAgainNowAndThen(Clock::time_point now) {
    if (m_joined == 0 || now - m_joinedAt < kJoinAgainEvery) return;
    m_joinedAt = now;
    const uint32_t discovery = e131::MulticastGroup(e131::kDiscoveryUniverse);
    m_sacnPort->JoinGroup(e131::MulticastGroup(m_joined), m_settings.multicastInterface);
    dxUdpSocket* discoveryPort =
        m_discoveryPort != nullptr ? m_discoveryPort.get() : m_sacnPort.get();
    discoveryPort->JoinGroup(discovery, m_settings.multicastInterface);
}

// A port or group that cannot be had is tried again once a second. A
// backup listens on port 5568 itself and joins both groups there; any other
// interface has a socket bound to each group.
void dxUniverseEars::ListenToSacn(uint16_t universe, Clock::time_point now) {
    if (universe == m_joined) return;
    if (m_joined == 0 && m_triedToListen && now - m_listenTriedAt < kJoinAgainEvery) return;
    m_triedToListen = true;
    m_listenTriedAt = now;
    const uint32_t group = e131::MulticastGroup(universe);
    const uint32_t discovery = e131::MulticastGroup(e131::kDiscoveryUniverse);
    const uint32_t via = m_settings.multicastInterface;
    if (m_settings.claim.backup) {
        if (m_sacnPort == nullptr)
            m_sacnPort = m_sockets.Open(dxUdpOptions::Listening(e131::kPort));
        if (!m_sacnPort->IsOpen() && !m_sacnPort->Open()) return;
        if (m_joined != 0) m_sacnPort->LeaveGroup(e131::MulticastGroup(m_joined), via);
        m_joined = 0;
        m_sacnPort->JoinGroup(discovery, via);
    } else {
        if (m_joined != 0) m_sacnPort->LeaveGroup(e131::MulticastGroup(m_joined), via);
        m_joined = 0;
        m_sacnPort = m_sockets.Open(dxUdpOptions::GroupListener(group, e131::kPort));
        if (!m_sacnPort->IsOpen()) return;
        if (m_discoveryPort == nullptr) {
            m_discoveryPort = m_sockets.Open(dxUdpOptions::GroupListener(discovery, e131::kPort));
            if (m_discoveryPort->IsOpen()) m_discoveryPort->JoinGroup(discovery, via);
        }
    }
    if (m_sacnPort->JoinGroup(group, via)) m_joined = universe;
    m_joinedAt = now;
}

void dxUniverseEars::HearArtnet(const dxNodesChannel& nodes) {
    std::map<uint32_t, Clock::time_point> seen;
    for (const dxArtnetNode::Sender& s : nodes.Senders()) {
        if (s.inputHeard) {
            m_table.HearArtnetInput(s.address, s.shortName, s.lastReply);
        }
        if (!s.dmxHeard) continue;
        seen[s.address] = s.lastDmx;
        const auto before = m_artnetSeen.find(s.address);
        if (before != m_artnetSeen.end() && before->second == s.lastDmx) continue;
        m_table.HearArtDmx(s.address, s.lastDmx);
        const dxHeardSource* source = m_table.Find(dxHeardSource::Protocol::Artnet, s.address);
        if (source != nullptr && HeardAsPrimary(*source, s.lastDmx)) m_watch.Heard(s.lastDmx);
    }
    m_artnetSeen.swap(seen);
}

void dxUniverseEars::HearSacn(dxUdpSocket& port, Clock::time_point now, uint16_t universe) {
    if (!port.IsOpen()) return;
    m_buffers.resize(kBatch * kDatagramCapacity);
    dxReceived received[kBatch];
    for (size_t read = 0; read < kMaxDatagramsPerTick;) {
        const size_t n = port.ReceiveSeveral(m_buffers.data(), kDatagramCapacity, kBatch, received);
        for (size_t i = 0; i < n; ++i) {
            if (!IsOtherHostOfOurNetworks(received[i].info.from, now)) continue;
            HearSacnDatagram(&m_buffers[i * kDatagramCapacity], received[i].size,
                             received[i].info.from, universe, now);
        }
        read += n;
        if (n < kBatch) break;
    }
}

void dxUniverseEars::HearSacnDatagram(const uint8_t* data, size_t size, uint32_t from,
                                      uint16_t universe, Clock::time_point now) {
    dxE131Source source;
    std::array<uint8_t, 512> slots;
    const bool levels = ParseE131Source(data, size, &source);
    if (!levels && !ParseE131Priorities(data, size, &source, &slots)) {
        HearDiscovery(data, size, from, universe, now);
        return;
    }
    if (source.universe != universe || (source.options & e131::kOptionPreview) != 0) return;
    // Our own CID from another host: a copy of this machine (a cloned
    // disk) sends as this bridge. Receivers see one source flickering
    // between two streams; it is told, and a backup hears it as its primary.
    if (source.cid == m_settings.claim.cid) {
        m_cloneHeard = true;
        m_cloneHeardAt = now;
    }
    if (!levels) {
        m_table.HearSacnSlots(from, source.cid, slots, now);
        return;
    }
    const bool ended = (source.options & e131::kOptionStreamTerminated) != 0;
    m_table.HearSacnData(from, source.cid, source.sourceName, source.priority, ended, now);
    if (!m_settings.claim.backup) return;
    if (ended) {
        HearEnd(source.cid, now);
        return;
    }
    const dxHeardSource* heard = m_table.Find(dxHeardSource::Protocol::Sacn, from, &source.cid);
    if (heard != nullptr && HeardAsPrimary(*heard, now)) HearData(source.cid, now);
}

void dxUniverseEars::HearDiscovery(const uint8_t* data, size_t size, uint32_t from,
                                   uint16_t universe, Clock::time_point now) {
    dxCid cid;
    std::string name;
    std::vector<uint16_t> universes;
    if (!ParseE131Discovery(data, size, &cid, &name, &universes) || cid == m_settings.claim.cid)
        return;
    if (std::find(universes.begin(), universes.end(), universe) == universes.end()) return;
    m_table.HearSacnDiscovery(from, cid, name, now);
}

// Whether a packet of `source` is its primary's, for a backup: the named
// host, or a source that covers our slots; never another backup that is
// taking over from a higher address (for a while, or for good where the
// primary is named).
bool dxUniverseEars::HeardAsPrimary(const dxHeardSource& source, Clock::time_point at) {
    const dxOwnClaim& us = m_settings.claim;
    if (!us.backup || !source.sendsData) return false;
    const Stream& stream = StreamOf(source.address, at);
    m_table.MarkOtherBackup(source.protocol, source.address, stream.kind != StreamKind::Ordinary);
    if (us.primary != 0 && source.address == us.primary) return true;
    dxOwnClaim anyPrimary = us;
    anyPrimary.primary = 0;
    if (!CountsAsPrimary(anyPrimary, source)) return false;
    switch (stream.kind) {
        case StreamKind::HigherBackup:
            return us.primary == 0 && at - stream.began >= kOtherBackupGrace;
        case StreamKind::LowerBackup:
            return true;
        case StreamKind::Ordinary:
            break;
    }
    return us.primary == 0;
}

// A stream begins with a packet after a silence of the time-out.
dxUniverseEars::Stream& dxUniverseEars::StreamOf(uint32_t from, Clock::time_point at) {
    for (auto it = m_streams.begin(); it != m_streams.end();) {
        if (at - it->second.last >= m_settings.timeout) {
            it = m_streams.erase(it);
        } else {
            ++it;
        }
    }
    auto it = m_streams.find(from);
    if (it == m_streams.end()) {
        // A flood of addresses: the oldest goes.
        if (m_streams.size() >= kMaxStreams) m_streams.erase(m_streams.begin());
        Stream stream;
        stream.began = at;
        stream.kind = KindOfNewStream(from, at);
        it = m_streams.emplace(from, stream).first;
    }
    it->second.last = at;
    return it->second;
}

// A real silence of a primary (one heard before, or one we took over
// from) gives the moment both backups take over; before any primary was
// heard there is no such moment.
dxUniverseEars::StreamKind dxUniverseEars::KindOfNewStream(uint32_t from, Clock::time_point at) {
    if (!m_watch.EverHeard() && !m_watch.Sending()) return StreamKind::Ordinary;
    const Clock::time_point moment = m_watch.TakeoverMoment();
    if (at < moment - kSameMoment || at > moment + kSameMoment) return StreamKind::Ordinary;
    ReadNetworksNowAndThen(at);
    const uint32_t own = OwnAddressToward(from);
    if (own == 0 || from == own) return StreamKind::Ordinary;
    return from > own ? StreamKind::HigherBackup : StreamKind::LowerBackup;
}

void dxUniverseEars::HearData(const dxCid& cid, Clock::time_point now) {
    ForgetSilentSources(now);
    if (m_primaries.size() < kMaxPrimaries || m_primaries.count(cid) != 0) m_primaries[cid] = now;
    m_watch.Heard(now);
}

// Only a source heard as the primary ends by terminating its stream, and only
// when no other is heard: a console ending its own stream on the universe,
// or a forged packet, is not the primary's end.
void dxUniverseEars::HearEnd(const dxCid& cid, Clock::time_point now) {
    ForgetSilentSources(now);
    if (m_primaries.erase(cid) == 0) return;
    if (m_primaries.empty()) m_watch.Ended(now);
}

void dxUniverseEars::ForgetSilentSources(Clock::time_point now) {
    for (auto it = m_primaries.begin(); it != m_primaries.end();) {
        if (now - it->second >= m_settings.timeout) {
            it = m_primaries.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<dxSourceReport> dxUniverseEars::Report() const {
    std::vector<dxSourceReport> reports;
    const std::vector<dxHeardSource> sources = m_table.Sources();
    size_t artnetSenders = 0;
    for (const dxHeardSource& s : sources) {
        const dxSourceVerdict v = JudgeSource(m_settings.claim, s, 0);
        artnetSenders +=
            s.protocol == dxHeardSource::Protocol::Artnet && v.role == dxSourceRole::Other;
    }
    for (const dxHeardSource& s : sources) {
        reports.push_back({s, JudgeSource(m_settings.claim, s, artnetSenders)});
    }
    return reports;
}

uint32_t dxUniverseEars::OwnAddressToward(uint32_t host) const {
    for (const dxIpv4Network& n : m_networks) {
        if (n.hasBroadcast && n.Contains(host)) return n.address;
    }
    return 0;
}

void dxUniverseEars::ReadNetworksNowAndThen(Clock::time_point now) {
    if (m_networksRead && now - m_networksReadAt < kNetworksReadEvery) return;
    m_networks = m_readNetworks();
    m_networksReadAt = now;
    m_networksRead = true;
}

bool dxUniverseEars::IsOtherHostOfOurNetworks(uint32_t from, Clock::time_point now) {
    ReadNetworksNowAndThen(now);
    return IsPossibleNodeAddress(from, m_networks) && !IsOwnAddress(from, m_networks);
}
