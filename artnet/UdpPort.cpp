/*
 * Wraps one IPv4 UDP socket behind calls that take and return addresses and ports in host byte
 * order. The constructor opens, configures and binds it; if opening or binding fails, the handle
 * stays at dxNoSocket and sending, receiving and waiting all return false. Reads never block, so a
 * caller that wants to sleep calls WaitReadable first and then Receive. The route lookup uses a
 * temporary socket of its own and works even when the main one is closed.
 */
#include "artnet/UdpPort.h"

#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#endif

dxSystemUdpPort::dxSystemUdpPort(uint16_t localPort) {
    if (!StartSocketSystem()) return;
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_socket == dxNoSocket) return;
    int on = 1;
    // Shared with another Art-Net program on this machine where it allows it.
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof(on));
    // Without this option the system refuses a send to a broadcast address.
    setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof(on));
    const sockaddr_in local = MakeSocketAddress(INADDR_ANY, localPort);
    // Resetting the handle on failure makes IsOpen false and keeps the destructor from closing the
    // same socket twice.
    if (bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        CloseSocket(m_socket);
        m_socket = dxNoSocket;
        return;
    }
#ifdef _WIN32
    u_long nonBlocking = 1;
    ioctlsocket(m_socket, FIONBIO, &nonBlocking);
#else
    // The current flags are read first so that only O_NONBLOCK is added.
    fcntl(m_socket, F_SETFL, fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    fcntl(m_socket, F_SETFD, FD_CLOEXEC);
#endif
}

dxSystemUdpPort::~dxSystemUdpPort() {
    CloseSocket(m_socket);
}

bool dxSystemUdpPort::SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) {
    if (m_socket == dxNoSocket) return false;
    const sockaddr_in to = MakeSocketAddress(address, port);
    return sendto(m_socket, reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
                  reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == static_cast<int>(size);
}

bool dxSystemUdpPort::Receive(uint8_t* buffer, size_t capacity, size_t* size, uint32_t* fromAddress,
                              uint16_t* fromPort) {
    if (m_socket == dxNoSocket) return false;
    sockaddr_in from = {};
    socklen_t fromSize = sizeof(from);
    const int n = static_cast<int>(recvfrom(m_socket, reinterpret_cast<char*>(buffer),
                                            static_cast<int>(capacity), 0,
                                            reinterpret_cast<sockaddr*>(&from), &fromSize));
    // The outputs are left untouched here. An empty datagram gives n = 0 and still counts as
    // received, with size 0.
    if (n < 0) return false;  // nothing waiting (or an error: the same to us)
    *size = static_cast<size_t>(n);
    *fromAddress = ntohl(from.sin_addr.s_addr);
    *fromPort = ntohs(from.sin_port);
    return true;
}

bool dxSystemUdpPort::WaitReadable(int timeoutMs) {
    if (m_socket == dxNoSocket) return false;
#ifdef _WIN32
    WSAPOLLFD p = {m_socket, POLLRDNORM, 0};
    return WSAPoll(&p, 1, timeoutMs) > 0;
#else
    pollfd p = {m_socket, POLLIN, 0};
    // A timeout (0) and a failure (-1) both give false; a negative timeoutMs waits without limit.
    return poll(&p, 1, timeoutMs) > 0;
#endif
}

uint32_t dxSystemUdpPort::LocalAddressFor(uint32_t peer) {
    // A connected UDP socket sends nothing: connecting only asks the routing
    // table which local address leads to the peer.
    const dxSocketHandle probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // 0 means that no local address was found.
    if (probe == dxNoSocket) return 0;
    uint32_t local = 0;
    const sockaddr_in to = MakeSocketAddress(peer, 6454);
    sockaddr_in name = {};
    socklen_t nameSize = sizeof(name);
    if (connect(probe, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&name), &nameSize) == 0) {
        local = ntohl(name.sin_addr.s_addr);
    }
    CloseSocket(probe);
    return local;
}
