/*
 * Opens one UDP socket for IPv4, sets its multicast options in the constructor and sends each
 * datagram through `SendDatagram`. A failed step leaves `m_error` filled and the handle at
 * `dxNoSocket`, so callers ask `IsOpen()` before they send.
 */
#include "sacn/SacnSocket.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

dxSacnSocket::dxSacnSocket(const Options& options) {
    if (!StartSocketSystem()) {
        m_error = "sockets cannot be had";
        return;
    }
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_socket == dxNoSocket) {
        m_error = SocketErrorText(LastSocketError());
        return;
    }
#ifndef _WIN32
    fcntl(m_socket, F_SETFD, FD_CLOEXEC);
#endif
#ifdef _WIN32
    // Winsock documents both options as DWORDs.
    const DWORD ttl = static_cast<DWORD>(options.ttl);
    const DWORD loop = options.loopback ? 1 : 0;
#else
    // The byte holds the whole range that the `ttl` setting accepts, 1 to 255.
    const unsigned char ttl = static_cast<unsigned char>(options.ttl);
    const unsigned char loop = options.loopback ? 1 : 0;
#endif
    in_addr interfaceAddress = {};
    interfaceAddress.s_addr = htonl(options.multicastInterface);
    // The chain stops at the first refusal, so the system's last error still belongs to the option
    // that failed.
    const bool set = setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_TTL,
                                reinterpret_cast<const char*>(&ttl), sizeof(ttl)) == 0 &&
                     setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_LOOP,
                                reinterpret_cast<const char*>(&loop), sizeof(loop)) == 0 &&
                     (options.multicastInterface == 0 ||
                      setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_IF,
                                 reinterpret_cast<const char*>(&interfaceAddress),
                                 sizeof(interfaceAddress)) == 0);
    if (!set) {
        // The error is read before the socket is closed, since closing may replace it.
        m_error = SocketErrorText(LastSocketError());
        CloseSocket(m_socket);
        m_socket = dxNoSocket;
    }
}

dxSacnSocket::~dxSacnSocket() {
    CloseSocket(m_socket);
}

int dxSacnSocket::SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) {
    return SendDatagram(m_socket, address, port, data, size);
}
