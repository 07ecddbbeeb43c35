#include "artnet/ArtnetSocket.h"

#include <cstdio>

namespace {

void WriteToStandardError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

dxArtnetSocket::MessageFunction& MessageFunctionSlot() {
    static dxArtnetSocket::MessageFunction fn = WriteToStandardError;
    return fn;
}

}  // namespace

dxArtnetSocket::dxArtnetSocket(bool anyLocalPort, uint16_t destinationPort)
    : m_destinationPort(destinationPort) {
    if (!CreateSocket(anyLocalPort)) {
        ShowMessage("art-net: Socket init failed");
        return;
    }
    m_status = SetUp::Ready;
    if (!EnableBroadcast()) {
        m_status = SetUp::NoBroadcast;
        ShowMessage("ip broadcast failed");
    }
}

dxArtnetSocket::~dxArtnetSocket() {
    CloseSocket(m_socket);
}

bool dxArtnetSocket::CreateSocket(bool anyLocalPort) {
    if (!StartSocketSystem()) return false;
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_socket == dxNoSocket) return false;

    // Address reuse lets a fixed local port 6454 be shared with a receiver on
    // the same machine.
    int on = 1;
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof(on));
    const sockaddr_in local = MakeSocketAddress(INADDR_ANY, anyLocalPort ? 0 : ArtDmxPacket::kPort);
    if (bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        CloseSocket(m_socket);
        m_socket = dxNoSocket;
        return false;
    }
#ifdef _WIN32
    // Writes never wait: a full send queue drops the packet instead.
    u_long nonBlocking = 1;
    ioctlsocket(m_socket, FIONBIO, &nonBlocking);
#endif
    return true;
}

bool dxArtnetSocket::EnableBroadcast() {
    int on = 1;
    return setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                      sizeof(on)) == 0;
}

int dxArtnetSocket::SendArtDmx(uint16_t portAddress, const unsigned char* data, uint32_t address,
                               int length, unsigned char physical) {
    ArtDmxPacket packet;
    if (!BuildArtDmxPacket(portAddress, data, length, physical, &packet)) return -1;
    return SendDatagram(m_socket, address, m_destinationPort, packet.bytes,
                        static_cast<size_t>(packet.size));
}

void dxArtnetSocket::SetMessageFunction(MessageFunction fn) {
    MessageFunctionSlot() = fn ? fn : WriteToStandardError;
}

void dxArtnetSocket::ShowMessage(const std::string& text) {
    MessageFunctionSlot()(text);
}
