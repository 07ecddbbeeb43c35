#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/SocketSystem.h"

// Where sACN datagrams go out: an interface, so that tests can record them.
class dxDatagramSender {
  public:
    virtual ~dxDatagramSender() = default;
    // 0 when the datagram left, the system's error number when it was
    // refused, -1 when nothing could be tried. Host byte order.
    virtual int SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) = 0;
};

// The real one: a UDP socket from a port the system picks, with the
// multicast options sACN wants. Never waits.
class dxSacnSocket : public dxDatagramSender {
  public:
    struct Options {
        uint32_t multicastInterface = 0;  // our address on the interface; 0: the system's choice
        int ttl = 1;                      // multicast stays on the local network
        bool loopback = true;             // a receiver on this machine hears it too
    };

    explicit dxSacnSocket(const Options& options);
    ~dxSacnSocket() override;
    dxSacnSocket(const dxSacnSocket&) = delete;
    dxSacnSocket& operator=(const dxSacnSocket&) = delete;

    // False when the socket or one of its options could not be had;
    // `Error()` says which.
    bool IsOpen() const { return m_socket != dxNoSocket; }
    const std::string& Error() const { return m_error; }

    int SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) override;
    // The socket itself, for reading its options back.
    dxSocketHandle Handle() const { return m_socket; }

  private:
    dxSocketHandle m_socket = dxNoSocket;
    std::string m_error;
};
