#include "bridge/NodesOutput.h"

#include "artnet/ArtDmxPacket.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <unistd.h>
#endif

namespace {

// "Veldrin Interface on <host>": the long name in our ArtPollReply.
std::string LongName() {
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) != 0) return "Veldrin Interface";
    return std::string("Veldrin Interface on ") + host;
}

}  // namespace

dxNodesOutput::dxNodesOutput() : m_port(ArtDmxPacket::kPort) {
    if (!m_port.IsOpen()) return;
    m_node.reset(new dxArtnetNode(m_port, LocalBroadcastAddresses(), LongName()));
    m_sink.reset(new dxNodesSink(m_port, *m_node));
}

void dxNodesOutput::SetPortAddress(uint8_t portAddress) {
    if (m_node != nullptr) m_node->SetPortAddress(portAddress);
}

void dxNodesOutput::Service(bool receivingDmx) {
    if (m_node == nullptr) return;
    m_node->SetReceivingDmx(receivingDmx);
    m_node->Service(dxArtnetNode::Clock::now());
}

const std::vector<dxArtnetNode::Node>& dxNodesOutput::Nodes() const {
    static const std::vector<dxArtnetNode::Node> kNone;
    return m_node != nullptr ? m_node->Nodes() : kNone;
}
