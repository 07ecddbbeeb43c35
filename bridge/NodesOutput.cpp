#include "bridge/NodesOutput.h"

#include "artnet/ArtDmxPacket.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <unistd.h>
#endif

constexpr std::chrono::seconds dxNodesOutput::kRetryInterval;

namespace {

// "Veldrin Interface on <host>": the long name in our ArtPollReply.
std::string LongName() {
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) != 0) return "Veldrin Interface";
    return std::string("Veldrin Interface on ") + host;
}

}  // namespace

dxNodesOutput::dxNodesOutput()
    : m_port(ArtDmxPacket::kPort),
      m_node(new dxArtnetNode(m_port, ReadLocalNetworks, LongName())),
      m_sink(new dxNodesSink(m_port, *m_node)),
      m_nextRetry(dxArtnetNode::Clock::now() + kRetryInterval) {}

void dxNodesOutput::SetPortAddress(uint16_t portAddress) {
    m_node->SetPortAddress(portAddress);
}

void dxNodesOutput::SetEventFunction(dxArtnetNode::EventFunction onEvent) {
    m_node->SetEventFunction(std::move(onEvent));
}

void dxNodesOutput::Service(bool receivingDmx) {
    const auto now = dxArtnetNode::Clock::now();
    if (!EnsureOpen(now)) return;
    m_node->SetReceivingDmx(receivingDmx);
    m_node->Service(now);
}

void dxNodesOutput::ServiceShared() {
    const auto now = dxArtnetNode::Clock::now();
    if (EnsureOpen(now)) m_node->Service(now);
}

bool dxNodesOutput::EnsureOpen(dxArtnetNode::Clock::time_point now) {
    if (!m_port.IsOpen()) RetryBindWhenDue(now);
    return m_port.IsOpen();
}

void dxNodesOutput::RetryBindWhenDue(dxArtnetNode::Clock::time_point now) {
    if (now < m_nextRetry) return;
    m_nextRetry = now + kRetryInterval;
    if (m_port.Open()) m_node->PollSoon();
}
