#include "bridge/NodesSink.h"

#include "artnet/ArtDmxPacket.h"

void dxNodesSink::SendFrame(uint8_t portAddress, const DmxFrame& frame) {
    ArtDmxPacket packet;
    if (!BuildArtDmxPacket(portAddress, frame, sizeof(DmxFrame), 0, &packet)) return;
    for (const dxArtnetNode::Node& node : m_node.Nodes()) {
        m_port.SendTo(node.address, ArtDmxPacket::kPort, packet.bytes,
                      static_cast<size_t>(packet.size));
    }
}
