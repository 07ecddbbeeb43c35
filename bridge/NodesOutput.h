#pragma once

#include <memory>
#include <string>
#include <vector>

#include "artnet/ArtnetNode.h"
#include "artnet/UdpPort.h"
#include "bridge/NodesSink.h"

// The "nodes" destination, as both front ends use it: our Art-Net port 6454,
// the Art-Net node on it, and the sink that sends to the nodes it found. The
// port is bound for as long as one of these lives, and only then: with any
// other destination a receiver on this machine keeps the port's unicast
// datagrams to itself.
class dxNodesOutput {
  public:
    static constexpr const char* kChoice = "nodes";

    // Binds the port; see IsOpen.
    dxNodesOutput();

    // False when the port could not be had: nothing is ever sent then.
    bool IsOpen() const { return m_port.IsOpen(); }
    // Where the bridge's frames go; null when the port could not be had.
    dxDmxSink* Sink() { return m_sink.get(); }

    void SetPortAddress(uint8_t portAddress);
    // Reads and answers what arrived, polls when due, forgets silent nodes.
    void Service(bool receivingDmx);
    // Waits up to `timeoutMs` for a datagram; true when one is waiting.
    bool WaitReadable(int timeoutMs) { return m_port.WaitReadable(timeoutMs); }

    // The nodes sent to; empty when the port could not be had.
    const std::vector<dxArtnetNode::Node>& Nodes() const;

  private:
    dxSystemUdpPort m_port;
    std::unique_ptr<dxArtnetNode> m_node;
    std::unique_ptr<dxNodesSink> m_sink;
};
