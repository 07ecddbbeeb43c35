#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "artnet/ArtnetNode.h"
#include "bridge/NodesChannel.h"
#include "bridge/NodesSink.h"
#include "net/UdpSocketFactory.h"

// The "nodes" destination, as both front ends use it: our Art-Net port 6454,
// the Art-Net node on it, and the sink that sends to the nodes it found. The
// port is bound for as long as one of these lives, and only then: with any
// other destination a receiver on this machine keeps the port's unicast
// datagrams to itself. When another program holds the port without sharing
// it, binding is tried again every 5 s, and nothing is sent until then.
class dxNodesOutput : public dxNodesChannel {
  public:
    static constexpr const char* kChoice = "nodes";
    static constexpr std::chrono::seconds kRetryInterval{5};

    // Tries to bind the port, a socket from `sockets`; see IsOpen.
    explicit dxNodesOutput(dxUdpSocketFactory& sockets = dxUdpSocketFactory::System());

    bool IsOpen() const override { return m_port->IsOpen(); }
    dxDmxSink* Sink() override { return m_sink.get(); }
    void SetPortAddress(uint16_t portAddress) override;
    // While the port is not bound, tries to bind it when the retry is due.
    void Service(bool receivingDmx) override;
    bool CanWaitForDatagrams() const override { return true; }
    bool WaitReadable(int timeoutMs) override { return m_port->WaitReadable(timeoutMs); }
    void SetEventFunction(dxArtnetNode::EventFunction onEvent) override;
    void SetBackup(bool backup, bool standingBy) override {
        m_node->SetBackup(0, backup);
        m_node->SetStandingBy(0, standingBy);
    }
    std::vector<dxArtnetNode::Sender> Senders() const override { return m_node->Senders(0); }
    size_t NodeCount() const override { return m_node->Nodes().size(); }
    std::vector<dxArtnetNode::Node> Nodes() const override { return m_node->Nodes(); }

    // For a node shared by several inputs (dxNodesPool): the node itself,
    // and the service without an input of its own.
    dxArtnetNode& Node() { return *m_node; }
    dxUdpSocket& Port() { return *m_port; }
    void ServiceShared();

  private:
    void RetryBindWhenDue(dxArtnetNode::Clock::time_point now);
    bool EnsureOpen(dxArtnetNode::Clock::time_point now);

    std::unique_ptr<dxUdpSocket> m_port;
    std::unique_ptr<dxArtnetNode> m_node;
    std::unique_ptr<dxNodesSink> m_sink;
    dxArtnetNode::Clock::time_point m_nextRetry;
};
