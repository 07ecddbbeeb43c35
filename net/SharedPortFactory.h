#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "net/UdpSocketFactory.h"

// One socket per listening port for a whole bridge, shared by its inputs.
// The system gives a unicast datagram to only one of the sockets bound to a
// port, so inputs with a socket each would each hear part of what comes (a
// backup would miss its primary). Here every input's socket on a port is a
// view of the one system socket, and every view sees every datagram that
// arrives there. Sockets without a port of their own (senders) come from
// the factory beneath, one each. Views may be used from several threads.
class dxSharedPortFactory : public dxUdpSocketFactory {
  public:
    // What a view keeps of datagrams it has not read yet; older ones go.
    static constexpr size_t kQueueLimit = 512;

    explicit dxSharedPortFactory(dxUdpSocketFactory& below = dxUdpSocketFactory::System())
        : m_below(below) {}
    std::unique_ptr<dxUdpSocket> Open(const dxUdpOptions& options) override;

  private:
    class Port;
    class View;

    dxUdpSocketFactory& m_below;
    std::mutex m_mutex;  // guards m_ports
    std::map<uint16_t, std::weak_ptr<Port>> m_ports;
};
