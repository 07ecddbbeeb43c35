#include "bridge/PrimaryEars.h"

namespace {

// Interfaces come and go; reading them every few seconds is enough.
constexpr std::chrono::seconds kNetworksReadEvery{3};
// A flood cannot hold up the tick: the rest waits for the next one.
const int kMaxDatagramsPerTick = 256;

}  // namespace

constexpr dxPrimaryEars::Clock::duration dxPrimaryEars::kDiscoveryGrace;

dxPrimaryEars::dxPrimaryEars(const Settings& settings, Clock::time_point now)
    : m_settings(settings),
      m_watch(settings.timeout, settings.artnetNodes ? now + kDiscoveryGrace : now) {}

dxBackupRule::Change dxPrimaryEars::Update(Clock::time_point now, bool connected,
                                           uint16_t sacnUniverse, const dxNodesChannel* nodes) {
    if (nodes != nullptr) HearArtnet(*nodes);
    if (m_settings.sacn) {
        ListenToSacn(sacnUniverse);
        HearSacn(now, sacnUniverse);
    }
    return m_watch.Update(now, connected);
}

void dxPrimaryEars::HearArtnet(const dxNodesChannel& nodes) {
    Clock::time_point at;
    if (!nodes.LastDmxHeard(&at) || (m_artnetHeard && at == m_lastArtnet)) return;
    m_artnetHeard = true;
    m_lastArtnet = at;
    m_watch.Heard(at);
}

void dxPrimaryEars::ListenToSacn(uint16_t universe) {
    if (universe == m_joined) return;
    if (m_sacnPort == nullptr)
        m_sacnPort.reset(new dxSystemUdpSocket(dxUdpOptions::Listening(e131::kPort)));
    if (!m_sacnPort->IsOpen() && !m_sacnPort->Open()) return;
    if (m_joined != 0) {
        m_sacnPort->LeaveGroup(e131::MulticastGroup(m_joined), m_settings.multicastInterface);
    }
    m_joined = m_sacnPort->JoinGroup(e131::MulticastGroup(universe), m_settings.multicastInterface)
                   ? universe
                   : 0;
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
            source.cid == m_settings.cid || source.priority < m_settings.priority ||
            (source.options & e131::kOptionPreview) != 0 ||
            !IsOtherHostOfOurNetworks(info.from, now)) {
            continue;
        }
        if (source.options & e131::kOptionStreamTerminated) {
            m_watch.Ended(now);
        } else {
            m_watch.Heard(now);
        }
    }
}

bool dxPrimaryEars::IsOtherHostOfOurNetworks(uint32_t from, Clock::time_point now) {
    if (!m_networksRead || now - m_networksReadAt >= kNetworksReadEvery) {
        m_networks = ReadLocalNetworks();
        m_networksReadAt = now;
        m_networksRead = true;
    }
    return IsPossibleNodeAddress(from, m_networks) && !IsOwnAddress(from, m_networks);
}
