#pragma once

#include "artnet/ArtnetNode.h"
#include "bridge/DmxSink.h"

// Sends each frame unicast to every node that wants the port address, as
// Art-Net 4 asks of a controller; with no such node, nothing is sent.
class dxNodesSink : public dxDmxSink {
  public:
    // Sends to the nodes that want `input`'s Port-Address.
    dxNodesSink(dxUdpSocket& port, const dxArtnetNode& node, size_t input = 0)
        : m_port(port), m_node(node), m_input(input) {}

    dxSendResult SendFrame(uint16_t portAddress, const DmxFrame& frame) override;

  private:
    dxUdpSocket& m_port;
    const dxArtnetNode& m_node;
    size_t m_input;
};
