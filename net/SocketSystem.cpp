/*
 * Hides the differences between Winsock and POSIX sockets behind a few free functions that the
 * socket classes build on. StartSocketSystem must succeed before a socket is made; after that,
 * addresses are given in host byte order and turned to network order in MakeSocketAddress. Errors
 * travel as the system's own numbers, to be put into words or classified here.
 */
#include "net/SocketSystem.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

bool StartSocketSystem() {
#ifdef _WIN32
    // Winsock counts its users; one start that is never ended lasts as long
    // as the process, which is what every caller here wants.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
#else
    return true;
#endif
}

void CloseSocket(dxSocketHandle socket) {
    // Lets destructors and failed opens call this without checking the handle first.
    if (socket == dxNoSocket) return;
#ifdef _WIN32
    closesocket(socket);
#else
    close(socket);
#endif
}

int SendDatagram(dxSocketHandle socket, uint32_t address, uint16_t port, const uint8_t* data,
                 size_t size) {
    if (socket == dxNoSocket) return -1;
    const sockaddr_in to = MakeSocketAddress(address, port);
    int flags = 0;
#ifndef _WIN32
    flags = MSG_DONTWAIT;  // writes never wait
#endif
    const int sent =
        static_cast<int>(sendto(socket, reinterpret_cast<const char*>(data), static_cast<int>(size),
                                flags, reinterpret_cast<const sockaddr*>(&to), sizeof(to)));
    // A failed sendto returns -1, which differs from the size. The error has to be read at once,
    // before another system call replaces it.
    return sent == static_cast<int>(size) ? 0 : LastSocketError();
}

int LastSocketError() {
#ifdef _WIN32
    return WSAGetLastError();
#else
    return errno;
#endif
}

std::string SocketErrorText(int error) {
#ifdef _WIN32
    return "Winsock error " + std::to_string(error);
#else
    return std::strerror(error);
#endif
}

bool IsNoRouteError(int error) {
#ifdef _WIN32
    return error == WSAENETUNREACH || error == WSAEHOSTUNREACH;
#else
    return error == ENETUNREACH || error == EHOSTUNREACH;
#endif
}

sockaddr_in MakeSocketAddress(uint32_t address, uint16_t port) {
    sockaddr_in result;
    // Clears the padding bytes too, which the assignments below do not reach.
    std::memset(&result, 0, sizeof(result));
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}
