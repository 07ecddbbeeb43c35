/*
 * Opens one UDP socket at construction and sends each ArtDmx packet straight through it, with no
 * queue or retry here. The constructor settles the status once, and set-up failures go as text to
 * a message function shared by the whole process.
 */
#include "artnet/ArtnetSocket.h"

#include <cstdio>

namespace {

void WriteToStandardError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

// A function-local static is made on first use, so an endpoint built during static initialisation
// still finds the default in place.
dxArtnetSocket::MessageFunction& MessageFunctionSlot() {
    static dxArtnetSocket::MessageFunction fn = WriteToStandardError;
    return fn;
}

// Address reuse lets a fixed local port 6454 be shared with a receiver on
// the same machine.
dxUdpOptions SocketOptions(bool anyLocalPort) {
    dxUdpOptions o;
    o.localPort = anyLocalPort ? 0 : ArtDmxPacket::kPort;
    o.sharePort = true;
    o.broadcast = true;
    return o;
}

}  // namespace

dxArtnetSocket::dxArtnetSocket(bool anyLocalPort, uint16_t destinationPort,
                               dxUdpSocketFactory& sockets)
    : m_socket(sockets.Open(SocketOptions(anyLocalPort))), m_destinationPort(destinationPort) {
    if (!m_socket->IsOpen()) {
        // m_status keeps its initial NoSocket on this path.
        ShowMessage("art-net: Socket init failed");
        return;
    }
    m_status = SetUp::Ready;
    if (m_socket->BroadcastRefused()) {
        m_status = SetUp::NoBroadcast;
        ShowMessage("ip broadcast failed");
    }
}

dxArtnetSocket::~dxArtnetSocket() = default;

int dxArtnetSocket::SendArtDmx(uint16_t portAddress, const unsigned char* data, uint32_t address,
                               int length, unsigned char physical) {
    ArtDmxPacket packet;
    if (!BuildArtDmxPacket(portAddress, data, length, physical, &packet)) return -1;
    return m_socket->SendTo(address, m_destinationPort, packet.bytes,
                            static_cast<size_t>(packet.size));
}

void dxArtnetSocket::SetMessageFunction(MessageFunction fn) {
    // Calling an empty std::function throws, so the default takes its place.
    MessageFunctionSlot() = fn ? fn : WriteToStandardError;
}

void dxArtnetSocket::ShowMessage(const std::string& text) {
    MessageFunctionSlot()(text);
}
