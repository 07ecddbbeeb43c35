#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "artnet/UdpPort.h"

// The bridge as an Art-Net 4 citizen on its UDP port 6454: it answers every
// ArtPoll with an ArtPollReply that describes its one DMX input, polls the
// network every few seconds, and keeps the table of nodes whose outputs want
// its Port-Address, forgetting those that stop answering. Everything happens
// in Service(), called from the bridge's own tick: no thread, no waiting.
class dxArtnetNode {
  public:
    typedef std::chrono::steady_clock Clock;

    struct Node {
        uint32_t address = 0;  // host byte order
        std::string shortName;
        Clock::time_point lastSeen;
    };

    static constexpr std::chrono::milliseconds kPollInterval{3000};
    // Three polls without an answer, and a node is forgotten.
    static constexpr std::chrono::milliseconds kForgetAfter{10000};
    // At most this many datagrams are handled per call, so that a flood
    // cannot hold up the tick; the rest wait for the next one.
    static const int kMaxDatagramsPerService = 4096;

    // `pollTargets`: where polls go (broadcast addresses), host byte order.
    dxArtnetNode(dxUdpPort& port, std::vector<uint32_t> pollTargets, std::string longName);

    // The 8-bit port address (Sub-Net, Universe) of our input; Net is 0.
    void SetPortAddress(uint8_t portAddress);
    // Whether DMX is coming in (the interface is connected).
    void SetReceivingDmx(bool receiving) { m_receiving = receiving; }

    void Service(Clock::time_point now);

    const std::vector<Node>& Nodes() const { return m_nodes; }
    uint64_t RepliesSent() const { return m_repliesSent; }
    uint64_t DatagramsHandled() const { return m_datagramsHandled; }

    // The reply we give to a poll that reached us at `localAddress`.
    std::vector<uint8_t> ReplyFor(uint32_t localAddress) const;

  private:
    void Handle(const uint8_t* data, size_t size, uint32_t from, Clock::time_point now);
    void Answer(uint32_t poller);
    void Learn(uint32_t from, const std::vector<uint8_t>& packet, Clock::time_point now);
    void ForgetSilentNodes(Clock::time_point now);

    dxUdpPort& m_port;
    std::vector<uint32_t> m_pollTargets;
    std::string m_longName;
    uint8_t m_portAddress = 0xFF;
    bool m_receiving = false;
    bool m_polledOnce = false;
    Clock::time_point m_nextPoll;
    std::vector<Node> m_nodes;
    uint64_t m_repliesSent = 0;
    uint64_t m_datagramsHandled = 0;
};

// The broadcast address of every IPv4 interface that has one, then
// 255.255.255.255: where the node's polls go.
std::vector<uint32_t> LocalBroadcastAddresses();
