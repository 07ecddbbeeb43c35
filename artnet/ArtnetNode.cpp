#include "artnet/ArtnetNode.h"

#include <algorithm>
#include <cstdio>

#include "artnet/ArtDmxPacket.h"
#include "artnet/ArtPollPacket.h"

#ifndef _WIN32
#include <ifaddrs.h>
#include <net/if.h>
#endif

constexpr std::chrono::milliseconds dxArtnetNode::kPollInterval;
constexpr std::chrono::milliseconds dxArtnetNode::kForgetAfter;

namespace {

const uint8_t kPortTypeDmxInput = 0x40;      // PortTypes: input to Art-Net, DMX512
const uint8_t kGoodInputData = 0x80;         // GoodInput: data received
const uint8_t kStatus1Normal = 0xD0;         // indicators normal, Port-Address set locally
const uint8_t kStatus2PortAddress15 = 0x08;  // 15-bit Port-Addresses
const uint16_t kReportPowerOk = 0x0001;

}  // namespace

dxArtnetNode::dxArtnetNode(dxUdpPort& port, std::vector<uint32_t> pollTargets, std::string longName)
    : m_port(port), m_pollTargets(std::move(pollTargets)), m_longName(std::move(longName)) {}

void dxArtnetNode::SetPortAddress(uint8_t portAddress) {
    if (portAddress == m_portAddress) return;
    m_portAddress = portAddress;
    m_nodes.clear();       // they wanted the old one
    m_polledOnce = false;  // ask again at once
}

void dxArtnetNode::Service(Clock::time_point now) {
    uint8_t buffer[1024];
    for (int i = 0; i < kMaxDatagramsPerService; ++i) {
        size_t size = 0;
        uint32_t from = 0;
        uint16_t fromPort = 0;
        if (!m_port.Receive(buffer, sizeof(buffer), &size, &from, &fromPort)) break;
        ++m_datagramsHandled;
        Handle(buffer, size, from, now);
    }
    if (!m_polledOnce || now >= m_nextPoll) {
        const std::vector<uint8_t> poll = BuildArtPoll();
        for (uint32_t target : m_pollTargets) {
            m_port.SendTo(target, ArtDmxPacket::kPort, poll.data(), poll.size());
        }
        m_polledOnce = true;
        m_nextPoll = now + kPollInterval;
    }
    ForgetSilentNodes(now);
}

void dxArtnetNode::Handle(const uint8_t* data, size_t size, uint32_t from, Clock::time_point now) {
    ArtPoll poll;
    if (ParseArtPoll(data, size, &poll) == ArtnetParse::Ok) {
        Answer(from);
        return;
    }
    ArtPollReply reply;
    if (ParseArtPollReply(data, size, &reply) != ArtnetParse::Ok) return;  // anything else
    const std::vector<uint16_t> outputs = reply.OutputPortAddresses();
    if (std::find(outputs.begin(), outputs.end(), m_portAddress) == outputs.end()) return;

    // The address the reply came from is one we can reach the node at,
    // whatever its own address field says.
    const uint32_t address = from;
    auto known = std::find_if(m_nodes.begin(), m_nodes.end(),
                              [&](const Node& n) { return n.address == address; });
    if (known == m_nodes.end()) {
        m_nodes.push_back(Node());
        known = m_nodes.end() - 1;
        known->address = address;
    }
    known->shortName = reply.shortName;
    known->lastSeen = now;
}

// Art-Net 4: the reply goes unicast to the poller's port 6454.
void dxArtnetNode::Answer(uint32_t poller) {
    const std::vector<uint8_t> reply = ReplyFor(m_port.LocalAddressFor(poller));
    if (m_port.SendTo(poller, ArtDmxPacket::kPort, reply.data(), reply.size())) ++m_repliesSent;
}

std::vector<uint8_t> dxArtnetNode::ReplyFor(uint32_t localAddress) const {
    ArtPollReply r;
    r.ipAddress = localAddress;
    r.port = ArtDmxPacket::kPort;
    r.firmware = 0x0101;
    r.netSwitch = 0;
    r.subSwitch = m_portAddress >> 4;
    r.status1 = kStatus1Normal;
    r.shortName = "Veldrin Interface";
    r.longName = m_longName;
    char report[64];
    std::snprintf(report, sizeof(report), "#%04X [%04u] Interface %s", kReportPowerOk,
                  static_cast<unsigned>((m_repliesSent + 1) % 10000),
                  m_receiving ? "connected, DMX coming in" : "NOT connected");
    r.nodeReport = report;
    r.numPorts = 1;
    r.portTypes[0] = kPortTypeDmxInput;
    r.goodInput[0] = m_receiving ? kGoodInputData : 0;
    r.swIn[0] = m_portAddress & 0x0F;
    r.bindIndex = 1;
    r.status2 = kStatus2PortAddress15;
    return BuildArtPollReply(r);
}

void dxArtnetNode::ForgetSilentNodes(Clock::time_point now) {
    m_nodes.erase(std::remove_if(m_nodes.begin(), m_nodes.end(),
                                 [&](const Node& n) { return now - n.lastSeen > kForgetAfter; }),
                  m_nodes.end());
}

std::vector<uint32_t> LocalBroadcastAddresses() {
    std::vector<uint32_t> targets;
#ifndef _WIN32
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs* e = list; e != nullptr; e = e->ifa_next) {
            if (e->ifa_addr == nullptr || e->ifa_addr->sa_family != AF_INET) continue;
            if (!(e->ifa_flags & IFF_BROADCAST) || e->ifa_broadaddr == nullptr) continue;
            const uint32_t b =
                ntohl(reinterpret_cast<const sockaddr_in*>(e->ifa_broadaddr)->sin_addr.s_addr);
            if (std::find(targets.begin(), targets.end(), b) == targets.end()) targets.push_back(b);
        }
        freeifaddrs(list);
    }
#endif
    targets.push_back(0xFFFFFFFF);
    return targets;
}
