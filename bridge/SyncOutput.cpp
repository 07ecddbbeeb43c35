/*
 * Sends the packets that tell receivers to show a tick's data together. Configure opens or drops
 * the two sockets to suit the settings, and a null socket is what turns its protocol off in
 * Release. Release then sends the E1.31 sync and the ArtSync, each only if the tick sent data of
 * that kind. One mutex covers settings, sockets, sequence and counters, so sockets are not swapped
 * in the middle of a send.
 */
#include "bridge/SyncOutput.h"

#include <algorithm>

#include "artnet/ArtSyncPacket.h"

namespace {

// The networks are read again now and then, as a link may come and go.
constexpr std::chrono::seconds kNetworksFresh{3};

// Covers the options the sACN socket is opened with; if they match, the open socket is kept. A new
// CID or sync universe needs no new socket, as both are read at each send.
bool SameMulticast(const dxMulticastOptions& a, const dxMulticastOptions& b) {
    return a.multicastInterface == b.multicastInterface && a.ttl == b.ttl &&
           a.loopback == b.loopback;
}

dxUdpOptions BroadcastSender() {
    dxUdpOptions o;
    o.broadcast = true;
    return o;
}

}  // namespace

// Opens first and commits last: both new sockets are checked before any member changes, so a
// failure leaves the old output working. `error` is written without a check and must not be null.
bool dxSyncOutput::Configure(const Settings& settings, std::string* error) {
    std::unique_ptr<dxUdpSocket> sacn, artnet;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool keepSacn =
            m_sacnSocket != nullptr && SameMulticast(m_settings.multicast, settings.multicast);
        if (settings.sacnSync != 0 && !keepSacn) {
            sacn = m_sockets.Open(dxUdpOptions::MulticastSender(settings.multicast));
        }
        if (settings.artsync && m_artnetSocket == nullptr)
            artnet = m_sockets.Open(BroadcastSender());
    }
    if (sacn != nullptr && !sacn->IsOpen()) {
        *error = "the sACN sync socket cannot be had: " + sacn->Error();
        return false;
    }
    if (artnet != nullptr && !artnet->IsOpen()) {
        *error = "the ArtSync socket cannot be had: " + artnet->Error();
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings = settings;
    if (settings.sacnSync == 0) {
        m_sacnSocket.reset();
    } else if (sacn != nullptr) {
        m_sacnSocket = std::move(sacn);
    }
    if (!settings.artsync) {
        m_artnetSocket.reset();
    } else if (artnet != nullptr) {
        m_artnetSocket = std::move(artnet);
    }
    return true;
}

void dxSyncOutput::Release(const dxTickSends& sends) {
    std::lock_guard<std::mutex> lock(m_mutex);
    SendSacnSync(sends);
    SendArtSync(sends);
}

void dxSyncOutput::SendSacnSync(const dxTickSends& sends) {
    if (m_sacnSocket == nullptr || (!sends.sacnMulticast && sends.sacnUnicast.empty())) return;
    const std::vector<uint8_t> packet =
        BuildE131Sync(m_settings.cid, m_sequence++, m_settings.sacnSync);
    std::vector<uint32_t> to = sends.sacnUnicast;
    if (sends.sacnMulticast) to.push_back(e131::MulticastGroup(m_settings.sacnSync));
    for (uint32_t address : to) {
        // Counts packets, not releases: multicast plus two unicast hosts adds three. A failed send
        // is neither counted nor retried.
        if (m_sacnSocket->SendTo(address, e131::kPort, packet.data(), packet.size()) == 0) {
            ++m_syncsSent;
        }
    }
}

void dxSyncOutput::SendArtSync(const dxTickSends& sends) {
    if (m_artnetSocket == nullptr || sends.artdmxTo.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    // An empty list is read again at every release, without waiting for the three seconds to pass.
    if (m_networks.empty() || now - m_networksRead >= kNetworksFresh) {
        m_networks = ReadLocalNetworks();
        m_networksRead = now;
    }
    const std::array<uint8_t, artsync::kSize> packet = artsync::Build();
    for (uint32_t address : ArtSyncTargets(sends.artdmxTo, m_networks)) {
        if (m_artnetSocket->SendTo(address, m_artnetPort, packet.data(), packet.size()) == 0) {
            ++m_artsyncsSent;
        }
    }
}

std::vector<uint32_t> dxSyncOutput::ArtSyncTargets(const std::vector<uint32_t>& artdmxTo,
                                                   const std::vector<dxIpv4Network>& networks) {
    std::vector<uint32_t> targets;
    for (uint32_t address : artdmxTo) {
        uint32_t target = address;
        if (!IsBroadcastAddress(address, networks)) {
            for (const dxIpv4Network& n : networks) {
                if (n.hasBroadcast && n.Contains(address)) {
                    target = n.BroadcastAddress();
                    // The first network in the list that contains the host and has a broadcast
                    // decides.
                    break;
                }
            }
        }
        // Several hosts on one network lead to the same broadcast address, which would otherwise
        // get an ArtSync for each of them.
        if (std::find(targets.begin(), targets.end(), target) == targets.end()) {
            targets.push_back(target);
        }
    }
    return targets;
}

uint64_t dxSyncOutput::SyncsSent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_syncsSent;
}

uint64_t dxSyncOutput::ArtSyncsSent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_artsyncsSent;
}
