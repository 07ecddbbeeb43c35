#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "bridge/NodesChannel.h"
#include "bridge/NodesOutput.h"

// One Art-Net node on port 6454 for all the engines of a bridge, as Art-Net
// 4 prefers: each engine's input is one input of the node (BindIndex =
// input + 1), with its own Port-Address and its own nodes. The port is bound
// while at least one engine sends to the nodes, and only then.
//
// Engines tick on threads of their own: the node is theirs in turn, under a
// lock. Whichever engine ticks reads and answers what arrived; the table
// changes of an input wait for that input's engine, so that each engine
// hears only of its own, on its own thread.
class dxNodesPool {
  public:
    // The port's socket comes from `sockets`.
    dxNodesPool(size_t inputs, dxUdpSocketFactory& sockets)
        : m_inputs(inputs), m_sockets(sockets) {}

    // The channel of `input`; from any thread.
    std::unique_ptr<dxNodesChannel> Open(size_t input);

  private:
    class Channel;
    struct Shared;

    size_t m_inputs;
    dxUdpSocketFactory& m_sockets;
    std::mutex m_mutex;
    std::weak_ptr<Shared> m_shared;
};
