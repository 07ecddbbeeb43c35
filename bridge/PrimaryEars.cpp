#include "bridge/PrimaryEars.h"

namespace {

// Interfaces come and go; reading them every few seconds is enough.
constexpr std::chrono::seconds kNetworksReadEvery{3};
// A lost membership is taken up again within this, well inside a time-out.
constexpr std::chrono::seconds kJoinAgainEvery{1};
// A flood cannot hold up the tick: the rest waits for the next one.
const int kMaxDatagramsPerTick = 256;

}  // namespace

constexpr dxPrimaryEars::Clock::duration dxPrimaryEars::kDiscoveryGrace;
constexpr dxPrimaryEars::Clock::duration dxPrimaryEars::kSameMoment;
constexpr dxPrimaryEars::Clock::duration dxPrimaryEars::kOtherBackupGrace;

dxPrimaryEars::dxPrimaryEars(const Settings& settings, Clock::time_point now,
                             dxUdpSocketFactory& sockets, NetworksFunction readNetworks)
    : m_settings(settings),
      m_watch(settings.timeout, settings.artnetNodes ? now + kDiscoveryGrace : now),
      m_sockets(sockets),
      m_readNetworks(std::move(readNetworks)) {}

dxBackupRule::Change dxPrimaryEars::Update(Clock::time_point now, bool connected,
                                           uint16_t sacnUniverse, const dxNodesChannel* nodes) {
    if (nodes != nullptr) HearArtnet(*nodes);
    if (m_settings.sacn) {
        ListenToSacn(sacnUniverse, now);
        JoinAgainNowAndThen(now);
        HearSacn(now, sacnUniverse);
    }
    return m_watch.Update(now, connected && !Deaf());
}

void dxPrimaryEars::Reconfigure(const Settings& settings) {
    const bool rejoin = settings.multicastInterface != m_settings.multicastInterface ||
                        settings.sacn != m_settings.sacn;
    if (rejoin && m_sacnPort != nullptr && m_joined != 0) {
        m_sacnPort->LeaveGroup(e131::MulticastGroup(m_joined), m_settings.multicastInterface);
    }
    if (rejoin) {
        m_joined = 0;
        m_triedToListen = false;
    }
    if (!settings.sacn) m_sacnPort.reset();
    m_settings = settings;
    m_watch.SetTimeout(settings.timeout);
}

// A membership goes with its network interface: a USB network adapter
// replugged, a VLAN made again. Asking to join again every few seconds
// costs nothing while the membership stands (the system says it is there)
// and takes the group up again on the new interface once it is gone.
void dxPrimaryEars::JoinAgainNowAndThen(Clock::time_point now) {
    if (m_joined == 0 || now - m_joinedAt < kJoinAgainEvery) return;
    m_joinedAt = now;
    m_sacnPort->JoinGroup(e131::MulticastGroup(m_joined), m_settings.multicastInterface);
}

void dxPrimaryEars::HearArtnet(const dxNodesChannel& nodes) {
    Clock::time_point at;
    uint32_t from = 0;
    if (!nodes.LastDmxHeard(&at, &from) || (m_artnetHeard && at == m_lastArtnet)) return;
    m_artnetHeard = true;
    m_lastArtnet = at;
    if (IsAnotherBackupTakingOver(from, at)) return;
    m_watch.Heard(at);
}

// A port or group that cannot be had is tried again once a second.
void dxPrimaryEars::ListenToSacn(uint16_t universe, Clock::time_point now) {
    if (universe == m_joined) return;
    if (m_joined == 0 && m_triedToListen && now - m_listenTriedAt < kJoinAgainEvery) return;
    m_triedToListen = true;
    m_listenTriedAt = now;
    if (m_sacnPort == nullptr) m_sacnPort = m_sockets.Open(dxUdpOptions::Listening(e131::kPort));
    if (!m_sacnPort->IsOpen() && !m_sacnPort->Open()) return;
    if (m_joined != 0) {
        m_sacnPort->LeaveGroup(e131::MulticastGroup(m_joined), m_settings.multicastInterface);
    }
    m_joined = m_sacnPort->JoinGroup(e131::MulticastGroup(universe), m_settings.multicastInterface)
                   ? universe
                   : 0;
    m_joinedAt = now;
}

void dxPrimaryEars::HearSacn(Clock::time_point now, uint16_t universe) {
    if (m_sacnPort == nullptr || !m_sacnPort->IsOpen()) return;
    uint8_t buffer[e131::kDataPacketSize + 1];
    for (int i = 0; i < kMaxDatagramsPerTick; ++i) {
        size_t size = 0;
        dxDatagramInfo info;
        if (!m_sacnPort->Receive(buffer, sizeof(buffer), &size, &info)) break;
        dxE131Source source;
        if (!ParseE131Source(buffer, size, &source) || source.universe != universe ||
            source.priority < m_settings.priority || (source.options & e131::kOptionPreview) != 0 ||
            !IsOtherHostOfOurNetworks(info.from, now)) {
            continue;
        }
        // Our own CID from another host: a copy of this machine (a cloned
        // disk) sends as this bridge. Receivers see one source flickering
        // between two streams; it is told, and heard as the primary.
        if (source.cid == m_settings.cid) {
            m_cloneHeard = true;
            m_cloneHeardAt = now;
        }
        if (IsAnotherBackupTakingOver(info.from, now)) continue;
        if (source.options & e131::kOptionStreamTerminated) {
            HearEnd(source.cid, now);
        } else {
            HearData(source.cid, now);
        }
    }
}

void dxPrimaryEars::HearData(const dxCid& cid, Clock::time_point now) {
    ForgetSilentSources(now);
    if (m_sources.size() < kMaxSources || m_sources.count(cid) != 0) m_sources[cid] = now;
    m_watch.Heard(now);
}

// Only a source heard as the primary ends by terminating its stream, and only
// when no other is heard: a console ending its own stream on the universe,
// or a forged packet, is not the primary's end.
void dxPrimaryEars::HearEnd(const dxCid& cid, Clock::time_point now) {
    ForgetSilentSources(now);
    if (m_sources.erase(cid) == 0) return;
    if (m_sources.empty()) m_watch.Ended(now);
}

void dxPrimaryEars::ForgetSilentSources(Clock::time_point now) {
    for (auto it = m_sources.begin(); it != m_sources.end();) {
        if (now - it->second >= m_settings.timeout) {
            it = m_sources.erase(it);
        } else {
            ++it;
        }
    }
}

bool dxPrimaryEars::IsAnotherBackupTakingOver(uint32_t from, Clock::time_point at) {
    bool began = false;
    Stream& stream = StreamOf(from, at, &began);
    if (began) {
        const Clock::duration silence = at - m_watch.SilentSince();
        const Clock::duration timeout = m_settings.timeout;
        ReadNetworksNowAndThen(at);
        const uint32_t own = OwnAddressToward(from);
        stream.otherBackup = silence >= timeout - kSameMoment && silence <= timeout + kSameMoment &&
                             own != 0 && from > own;
    }
    return stream.otherBackup && at - stream.began < kOtherBackupGrace;
}

// A stream begins with a packet after a silence of the time-out.
dxPrimaryEars::Stream& dxPrimaryEars::StreamOf(uint32_t from, Clock::time_point at, bool* began) {
    for (auto it = m_streams.begin(); it != m_streams.end();) {
        if (at - it->second.last >= m_settings.timeout) {
            it = m_streams.erase(it);
        } else {
            ++it;
        }
    }
    auto it = m_streams.find(from);
    *began = it == m_streams.end();
    if (*began) {
        // A flood of addresses: the oldest goes.
        if (m_streams.size() >= kMaxSources) m_streams.erase(m_streams.begin());
        it = m_streams.emplace(from, Stream{at, at, false}).first;
    }
    it->second.last = at;
    return it->second;
}

uint32_t dxPrimaryEars::OwnAddressToward(uint32_t host) const {
    for (const dxIpv4Network& n : m_networks) {
        if (n.hasBroadcast && n.Contains(host)) return n.address;
    }
    return 0;
}

void dxPrimaryEars::ReadNetworksNowAndThen(Clock::time_point now) {
    if (m_networksRead && now - m_networksReadAt < kNetworksReadEvery) return;
    m_networks = m_readNetworks();
    m_networksReadAt = now;
    m_networksRead = true;
}

bool dxPrimaryEars::IsOtherHostOfOurNetworks(uint32_t from, Clock::time_point now) {
    ReadNetworksNowAndThen(now);
    return IsPossibleNodeAddress(from, m_networks) && !IsOwnAddress(from, m_networks);
}
