#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/SocketSystem.h"

// Where a datagram came from, and where it was sent. Host byte order.
struct dxDatagramInfo {
    uint32_t from = 0;
    uint16_t fromPort = 0;
    uint32_t to = 0;  // the address it was sent to; 0 when the system does not say
};

// One datagram of several received at once: its size and where it came from.
struct dxReceived {
    size_t size = 0;
    dxDatagramInfo info;
};

// One UDP socket: the one way above the network floor to send and receive
// datagrams. An interface, so that a protocol can be run on a scripted one
// and watched. Addresses are in host byte order.
class dxUdpSocket {
  public:
    virtual ~dxUdpSocket() = default;

    // Sends one datagram, never waiting: 0 when it left whole, the system's
    // error number when it was refused, -1 without a socket.
    virtual int SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) = 0;

    // A socket that only sends answers none of the rest.

    // One waiting datagram, without waiting; false when there is none.
    virtual bool Receive(uint8_t* buffer, size_t capacity, size_t* size, dxDatagramInfo* info);
    // Up to `count` waiting datagrams, without waiting, into `count` buffers
    // of `capacity` bytes laid end to end at `buffers`; how many came. One
    // call to the system where it has one for that, else one at a time.
    virtual size_t ReceiveSeveral(uint8_t* buffers, size_t capacity, size_t count,
                                  dxReceived* received);
    // Waits up to `timeoutMs` for a datagram; true when one is waiting.
    virtual bool WaitReadable(int timeoutMs);
    // Receives the multicast `group` on the interface with our address
    // `interfaceAddress` (0: the system's choice), or no longer. False when
    // the system refuses.
    virtual bool JoinGroup(uint32_t group, uint32_t interfaceAddress);
    virtual bool LeaveGroup(uint32_t group, uint32_t interfaceAddress);
    // This machine's address on the way to `peer`: the one a reply should name.
    virtual uint32_t LocalAddressFor(uint32_t peer);

    // Whether the socket could be had; a scripted one always is.
    virtual bool IsOpen() const { return true; }
    // Tries again when the socket could not be had (its port in use); true
    // once open.
    virtual bool Open() { return IsOpen(); }
    // Why the socket, or one of its options, could not be had.
    virtual const std::string& Error() const;
    // Open, but the broadcast option alone was refused: unicast still goes.
    virtual bool BroadcastRefused() const { return false; }
    // The system's socket, for tests that read its options back.
    virtual dxSocketHandle Handle() const { return dxNoSocket; }
};

// How multicast leaves a socket.
struct dxMulticastOptions {
    uint32_t multicastInterface = 0;  // our address on the interface; 0: the system's choice
    int ttl = 1;                      // multicast stays on the local network
    bool loopback = true;             // a receiver on this machine hears it too
};

// What a system socket is made with.
struct dxUdpOptions {
    uint16_t localPort = 0;  // 0: the system picks one
    // Bound to this address of ours; 0: every one. A multicast group here
    // takes that group's datagrams alone, never another's unicast.
    uint32_t localAddress = 0;
    bool sharePort = false;   // other programs here may bind the port too, where they allow it
    bool broadcast = false;   // may send to broadcast addresses
    bool packetInfo = false;  // Receive says which address each datagram was sent to
    bool setMulticast = false;
    dxMulticastOptions multicast;  // with setMulticast

    // A port that protocols listen on (Art-Net's 6454, sACN's 5568): shared,
    // broadcast, and the address each datagram came to.
    static dxUdpOptions Listening(uint16_t port);
    // Hears one multicast group on a port that other programs here may
    // listen on too, and none of their unicast.
    static dxUdpOptions GroupListener(uint32_t group, uint16_t port);
    // Sends only, from a port the system picks, with the multicast options.
    static dxUdpOptions MulticastSender(const dxMulticastOptions& multicast);
};

// The real thing: never blocking, closed on exec.
class dxSystemUdpSocket : public dxUdpSocket {
  public:
    // Opens at once; see IsOpen and Open.
    explicit dxSystemUdpSocket(const dxUdpOptions& options);
    ~dxSystemUdpSocket() override;
    dxSystemUdpSocket(const dxSystemUdpSocket&) = delete;
    dxSystemUdpSocket& operator=(const dxSystemUdpSocket&) = delete;

    bool IsOpen() const override { return m_socket != dxNoSocket; }
    bool Open() override;
    const std::string& Error() const override { return m_error; }
    bool BroadcastRefused() const override { return m_broadcastRefused; }
    dxSocketHandle Handle() const override { return m_socket; }

    int SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) override;
    bool Receive(uint8_t* buffer, size_t capacity, size_t* size, dxDatagramInfo* info) override;
    size_t ReceiveSeveral(uint8_t* buffers, size_t capacity, size_t count,
                          dxReceived* received) override;
    bool WaitReadable(int timeoutMs) override;
    bool JoinGroup(uint32_t group, uint32_t interfaceAddress) override;
    bool LeaveGroup(uint32_t group, uint32_t interfaceAddress) override;
    uint32_t LocalAddressFor(uint32_t peer) override;

  private:
    bool SetMulticastOptions();
    void Fail();

    dxUdpOptions m_options;
    dxSocketHandle m_socket = dxNoSocket;
    std::string m_error;
    bool m_broadcastRefused = false;
};
