#pragma once

#include "artnet/ArtnetNode.h"
#include "bridge/DmxSink.h"

// Sends each frame unicast to every node that wants the port address, as
// Art-Net 4 asks of a controller; with no such node, nothing is sent.
class dxNodesSink : public dxDmxSink {
  public:
    dxNodesSink(dxUdpPort& port, const dxArtnetNode& node) : m_port(port), m_node(node) {}

    dxSendResult SendFrame(uint8_t portAddress, const DmxFrame& frame) override;

  private:
    dxUdpPort& m_port;
    const dxArtnetNode& m_node;
};
