#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bridge/TickSends.h"
#include "net/LocalNetworks.h"
#include "net/UdpSocketFactory.h"
#include "sacn/E131Packet.h"

// The bridge's synchronization packets, one output of the whole bridge: an
// E1.31 sync packet to the sync universe's multicast group (or to each
// unicast destination that had data), and an ArtSync to the directed
// broadcast of each network that ArtDmx went to. It owns its sockets; it
// sends when dxSyncRelease releases a tick, on whichever thread released it
// (an engine's, or the release's own at the deadline), one at a time.
class dxSyncOutput {
  public:
    struct Settings {
        uint16_t sacnSync = 0;  // the sync universe; 0: no E1.31 sync
        bool artsync = false;
        dxCid cid = {};  // the bridge's sACN source
        dxMulticastOptions multicast;
        bool On() const { return sacnSync != 0 || artsync; }
    };

    // Its sockets come from `sockets`; `artnetPort` is where ArtSync goes
    // (6454 but in tests).
    explicit dxSyncOutput(dxUdpSocketFactory& sockets, uint16_t artnetPort = 6454)
        : m_sockets(sockets), m_artnetPort(artnetPort) {}

    // From any thread; the sockets it needs are made here. False (with
    // `error`) when one cannot be had: then nothing changes.
    bool Configure(const Settings& settings, std::string* error);

    // What a released tick sent: its sync packets.
    void Release(const dxTickSends& sends);

    // Where ArtSync goes for ArtDmx sent to `artdmxTo`: a broadcast address
    // itself, a host on a network with a directed broadcast that broadcast,
    // any other (loopback, a host off-link) the host, each once.
    static std::vector<uint32_t> ArtSyncTargets(const std::vector<uint32_t>& artdmxTo,
                                                const std::vector<dxIpv4Network>& networks);

    uint64_t SyncsSent() const;
    uint64_t ArtSyncsSent() const;

  private:
    void SendSacnSync(const dxTickSends& sends);
    void SendArtSync(const dxTickSends& sends);

    dxUdpSocketFactory& m_sockets;
    const uint16_t m_artnetPort;

    mutable std::mutex m_mutex;  // guards all below
    Settings m_settings;
    std::unique_ptr<dxUdpSocket> m_sacnSocket;
    std::unique_ptr<dxUdpSocket> m_artnetSocket;
    uint8_t m_sequence = 0;
    std::vector<dxIpv4Network> m_networks;
    std::chrono::steady_clock::time_point m_networksRead;
    uint64_t m_syncsSent = 0;
    uint64_t m_artsyncsSent = 0;
};
