#pragma once

#include <cstddef>
#include <cstdint>

#include "artnet/SocketSystem.h"

// One UDP socket, as the Art-Net node uses it. An interface, so that tests
// can put a scripted one in its place and watch what the node does.
class dxUdpPort {
  public:
    virtual ~dxUdpPort() = default;
    // Addresses are in host byte order.
    virtual bool SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) = 0;
    // One waiting datagram, without waiting; false when there is none.
    virtual bool Receive(uint8_t* buffer, size_t capacity, size_t* size, uint32_t* fromAddress,
                         uint16_t* fromPort) = 0;
    // This machine's address on the way to `peer`: the one a reply should name.
    virtual uint32_t LocalAddressFor(uint32_t peer) = 0;
};

// The real thing: bound to a local port on every address, sharing the port
// with other programs where the system allows it, broadcast enabled, never
// blocking.
class dxSystemUdpPort : public dxUdpPort {
  public:
    explicit dxSystemUdpPort(uint16_t localPort);
    ~dxSystemUdpPort() override;
    dxSystemUdpPort(const dxSystemUdpPort&) = delete;
    dxSystemUdpPort& operator=(const dxSystemUdpPort&) = delete;

    bool IsOpen() const { return m_socket != dxNoSocket; }
    // Waits up to `timeoutMs` for a datagram; true when one is waiting.
    bool WaitReadable(int timeoutMs);

    bool SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) override;
    bool Receive(uint8_t* buffer, size_t capacity, size_t* size, uint32_t* fromAddress,
                 uint16_t* fromPort) override;
    uint32_t LocalAddressFor(uint32_t peer) override;

  private:
    dxSocketHandle m_socket = dxNoSocket;
};
