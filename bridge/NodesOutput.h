#pragma once

#include <chrono>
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
// datagrams to itself. When another program holds the port without sharing
// it, binding is tried again every 5 s, and nothing is sent until then.
class dxNodesOutput {
  public:
    static constexpr const char* kChoice = "nodes";
    static constexpr std::chrono::seconds kRetryInterval{5};

    // Tries to bind the port; see IsOpen.
    dxNodesOutput();

    // False while the port could not be had: nothing is sent then.
    bool IsOpen() const { return m_port.IsOpen(); }
    // Where the bridge's frames go.
    dxDmxSink* Sink() { return m_sink.get(); }

    void SetPortAddress(uint16_t portAddress);
    // Reads and answers what arrived, polls when due, forgets silent nodes;
    // while the port is not bound, tries to bind it when the retry is due.
    void Service(bool receivingDmx);
    // Waits up to `timeoutMs` for a datagram; true when one is waiting.
    bool WaitReadable(int timeoutMs) { return m_port.WaitReadable(timeoutMs); }
    void SetEventFunction(dxArtnetNode::EventFunction onEvent);

    // The nodes sent to.
    const std::vector<dxArtnetNode::Node>& Nodes() const { return m_node->Nodes(); }
    const dxArtnetNode& Node() const { return *m_node; }

  private:
    void RetryBindWhenDue(dxArtnetNode::Clock::time_point now);

    dxSystemUdpPort m_port;
    std::unique_ptr<dxArtnetNode> m_node;
    std::unique_ptr<dxNodesSink> m_sink;
    dxArtnetNode::Clock::time_point m_nextRetry;
};
