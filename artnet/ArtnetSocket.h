#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <memory>
#include "artnet/ArtDmxPacket.h"

#include "net/UdpSocketFactory.h"

// The program's Art-Net output to an address: ArtDmx packets on one UDP
// socket of the network floor's, to the Art-Net port of a destination
// address. Nothing is ever received.
class dxArtnetSocket {
  public:
    // How set-up went. Without a socket nothing is ever sent; without the
    // broadcast option unicast still works.
    enum class SetUp { Ready, NoSocket, NoBroadcast };

    // With `anyLocalPort` the system picks the local port; otherwise the socket
    // binds local port 6454 (shared with others that allow it). Packets go to
    // `destinationPort` of each destination: 6454 but in tests.
    // The socket comes from `sockets`.
    explicit dxArtnetSocket(bool anyLocalPort, uint16_t destinationPort = ArtDmxPacket::kPort,
                            dxUdpSocketFactory& sockets = dxUdpSocketFactory::System());
    ~dxArtnetSocket();
    dxArtnetSocket(const dxArtnetSocket&) = delete;
    dxArtnetSocket& operator=(const dxArtnetSocket&) = delete;

    // Sends one ArtDmx packet of `length` slots (0 to 512) to `address` (host
    // byte order). Returns 0 when it left, the system's error number when the
    // system refused it, and -1 when nothing was tried (a bad length, or an
    // endpoint without a socket).
    int SendArtDmx(uint16_t portAddress, const unsigned char* data, uint32_t address, int length,
                   unsigned char physical);

    SetUp Status() const { return m_status; }
    bool HasSocket() const { return m_socket->IsOpen(); }
    // Why there is no socket, in the system's words.
    const std::string& Error() const { return m_socket->Error(); }
    // The socket itself, for tests that inspect it.
    dxSocketHandle NativeHandle() const { return m_socket->Handle(); }

    // The two set-up failures are reported through this function, once, when
    // the endpoint is made ("art-net: Socket init failed", "ip broadcast
    // failed"). The default writes them to standard error; the dialog shows
    // them in a message box. Null restores the default.
    typedef std::function<void(const std::string& text)> MessageFunction;
    static void SetMessageFunction(MessageFunction fn);

  private:
    static void ShowMessage(const std::string& text);

    std::unique_ptr<dxUdpSocket> m_socket;
    uint16_t m_destinationPort;
    SetUp m_status = SetUp::NoSocket;
};
