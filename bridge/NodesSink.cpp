/*
 * Builds one ArtDmx packet per frame and sends it to each node listed for the input, carrying on
 * past refusals and counting both outcomes.
 */
#include "bridge/NodesSink.h"

#include "artnet/ArtDmxPacket.h"

dxSendResult dxNodesSink::SendFrame(uint16_t portAddress, const DmxFrame& frame) {
    dxSendResult result;
    ArtDmxPacket packet;
    if (!BuildArtDmxPacket(portAddress, frame, sizeof(DmxFrame), 0, &packet)) return result;
    for (const dxArtnetNode::Node& node : m_node.Nodes(m_input)) {
        const int error = m_port.SendTo(node.address, ArtDmxPacket::kPort, packet.bytes,
                                        static_cast<size_t>(packet.size));
        if (error == 0) {
            ++result.sent;
        } else {
            ++result.refused;
            // A positive result is itself the error number; otherwise the socket's last error is
            // read.
            result.lastError = error > 0 ? error : LastSocketError();
        }
    }
    return result;
}
