#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "artnet/ArtnetNode.h"
#include "bridge/DmxSink.h"

// What an engine needs of the "nodes" output: the Art-Net node on port
// 6454 as far as its own input goes. A bridge of one interface has a node
// of its own (dxNodesOutput); several interfaces share one node, one input
// each (dxNodesPool).
class dxNodesChannel {
  public:
    virtual ~dxNodesChannel() = default;

    // False while port 6454 could not be had: nothing is sent then.
    virtual bool IsOpen() const = 0;
    // Where this input's frames go: the nodes that want its Port-Address.
    virtual dxDmxSink* Sink() = 0;
    virtual void SetPortAddress(uint16_t portAddress) = 0;
    // Reads and answers what arrived, polls when due, forgets silent nodes;
    // then tells this input's events. `receivingDmx`: this input's interface
    // is connected.
    virtual void Service(bool receivingDmx) = 0;
    // Whether the engine may spend its wait between ticks in WaitReadable.
    virtual bool CanWaitForDatagrams() const = 0;
    // Waits up to `timeoutMs` for a datagram; true when one is waiting.
    virtual bool WaitReadable(int timeoutMs) = 0;
    // Called from Service for this input's table changes.
    virtual void SetEventFunction(dxArtnetNode::EventFunction onEvent) = 0;

    // A backup input: see dxArtnetNode::SetBackup. It answers polls
    // whatever the engine sends to.
    virtual void SetBackup(bool backup, bool standingBy) = 0;
    // The other senders of this input's Port-Address: ArtDmx from other
    // hosts, and input gateways that say they send it.
    virtual std::vector<dxArtnetNode::Sender> Senders() const = 0;

    // The nodes this input sends to.
    virtual size_t NodeCount() const = 0;
    virtual std::vector<dxArtnetNode::Node> Nodes() const = 0;
};
