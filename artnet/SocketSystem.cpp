#include "artnet/SocketSystem.h"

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
    if (socket == dxNoSocket) return;
#ifdef _WIN32
    closesocket(socket);
#else
    close(socket);
#endif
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

sockaddr_in MakeSocketAddress(uint32_t address, uint16_t port) {
    sockaddr_in result;
    std::memset(&result, 0, sizeof(result));
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}
