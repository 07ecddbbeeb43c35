/*
 * Ties the Art-Net port, the node on it and the sink together, and keeps trying to bind the port
 * until that succeeds. Both service calls pass through EnsureOpen first, so the node is serviced
 * only with the port open.
 */
#include "bridge/NodesOutput.h"

#include "artnet/ArtDmxPacket.h"
#include "bridge/SourceName.h"

constexpr std::chrono::seconds dxNodesOutput::kRetryInterval;

// The sink keeps references to the port and the node, so the members' declaration order matters.
dxNodesOutput::dxNodesOutput(dxUdpSocketFactory& sockets)
    : m_port(sockets.Open(dxUdpOptions::Listening(ArtDmxPacket::kPort))),
      m_node(new dxArtnetNode(*m_port, ReadLocalNetworks, BridgeSourceName())),
      m_sink(new dxNodesSink(*m_port, *m_node)),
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
    if (!m_port->IsOpen()) RetryBindWhenDue(now);
    return m_port->IsOpen();
}

void dxNodesOutput::RetryBindWhenDue(dxArtnetNode::Clock::time_point now) {
    if (now < m_nextRetry) return;
    // Set before the attempt, so a failed bind also waits the full 5 s.
    m_nextRetry = now + kRetryInterval;
    if (m_port->Open()) m_node->PollSoon();
}
