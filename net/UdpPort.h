#pragma once

#include <cstddef>
#include <cstdint>

#include "net/SocketSystem.h"

// Where a datagram came from, and where it was sent. Host byte order.
struct dxDatagramInfo {
    uint32_t from = 0;
    uint16_t fromPort = 0;
    uint32_t to = 0;  // the address it was sent to; 0 when the system does not say
};

// One UDP socket, as the Art-Net node uses it. An interface, so that tests
// can put a scripted one in its place and watch what the node does.
class dxUdpPort {
  public:
    virtual ~dxUdpPort() = default;
    // Addresses are in host byte order.
    virtual bool SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) = 0;
    // One waiting datagram, without waiting; false when there is none.
    virtual bool Receive(uint8_t* buffer, size_t capacity, size_t* size, dxDatagramInfo* info) = 0;
    // This machine's address on the way to `peer`: the one a reply should name.
    virtual uint32_t LocalAddressFor(uint32_t peer) = 0;
};

// The real thing: bound to a local port on every address, sharing the port
// with other programs where the system allows it, broadcast enabled, never
// blocking.
class dxSystemUdpPort : public dxUdpPort {
  public:
    // Binds at once; see IsOpen and Open.
    explicit dxSystemUdpPort(uint16_t localPort);
    ~dxSystemUdpPort() override;
    dxSystemUdpPort(const dxSystemUdpPort&) = delete;
    dxSystemUdpPort& operator=(const dxSystemUdpPort&) = delete;

    bool IsOpen() const { return m_socket != dxNoSocket; }
    // Tries to bind again when the port could not be had; true once open.
    bool Open();
    // Waits up to `timeoutMs` for a datagram; true when one is waiting.
    bool WaitReadable(int timeoutMs);
    // Receives the multicast `group` on the interface with our address
    // `interfaceAddress` (0: the system's choice), or no longer; host byte
    // order. False when the system refuses.
    bool JoinGroup(uint32_t group, uint32_t interfaceAddress);
    bool LeaveGroup(uint32_t group, uint32_t interfaceAddress);

    bool SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) override;
    bool Receive(uint8_t* buffer, size_t capacity, size_t* size, dxDatagramInfo* info) override;
    uint32_t LocalAddressFor(uint32_t peer) override;

  private:
    uint16_t m_localPort;
    dxSocketHandle m_socket = dxNoSocket;
};
