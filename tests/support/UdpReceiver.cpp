/*
 * Receives UDP datagrams over IPv4 on a bound socket, with a time limit on each wait. Small
 * wrappers hide the differences between Winsock and POSIX behind one integer handle, where -1
 * means none. The handle is stored only once bind has worked, so the methods need no other test
 * for a usable socket.
 */
#include "tests/support/UdpReceiver.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Winsock counts its users; each receiver is one.
bool StartSockets() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
void StopSockets() {
    WSACleanup();
}
void CloseSocket(intptr_t fd) {
    closesocket(static_cast<SOCKET>(fd));
}
intptr_t OpenSocket() {
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    // INVALID_SOCKET is turned into -1 so that the callers' test for a negative handle works on
    // both systems.
    return s == INVALID_SOCKET ? -1 : static_cast<intptr_t>(s);
}
#else
bool StartSockets() {
    return true;
}
void StopSockets() {}
void CloseSocket(intptr_t fd) {
    close(static_cast<int>(fd));
}
intptr_t OpenSocket() {
    // Close-on-exec keeps programs started by a test from inheriting the socket and holding the
    // port.
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}
#endif

// Whether a datagram is waiting, after up to `timeoutMs`.
bool WaitReadable(intptr_t fd, int timeoutMs) {
#ifdef _WIN32
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(fd), &readable);
    // The limit is split into seconds and microseconds: 1500 ms becomes 1 and 500000. Winsock
    // ignores select's first argument.
    timeval limit = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return select(0, &readable, nullptr, nullptr, &limit) > 0;
#else
    pollfd p = {static_cast<int>(fd), POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
#endif
}

}  // namespace

UdpReceiver::UdpReceiver(const char* address, uint16_t port, bool shareAddress)
    : m_fd(-1), m_started(StartSockets()) {
    const intptr_t fd = OpenSocket();
    if (fd < 0) return;
    const int on = 1;
    if (shareAddress) {
        // Has to come before bind, which is where sharing is decided. The cast is there for
        // Winsock, which takes a char pointer.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof(on));
    }
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address, &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        // m_fd is still -1 here, so the destructor will not close the handle a second time.
        CloseSocket(fd);
        return;
    }
    m_fd = fd;
}

UdpReceiver::~UdpReceiver() {
    // The socket is closed first, as Winsock must still be running for that.
    if (m_fd >= 0) CloseSocket(m_fd);
    if (m_started) StopSockets();
}

uint16_t UdpReceiver::Port() const {
    sockaddr_in local = {};
    socklen_t size = sizeof(local);
    // Asks the system rather than remembering the argument, so a receiver made with port 0 reports
    // the port it was given.
    if (m_fd < 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
    return ntohs(local.sin_port);
}

bool UdpReceiver::Receive(std::vector<uint8_t>* datagram, int timeoutMs) {
    if (m_fd < 0 || !WaitReadable(m_fd, timeoutMs)) return false;
    char buffer[2048];
    const int n = static_cast<int>(recv(m_fd, buffer, sizeof(buffer), 0));
    // A length of 0 is a valid empty datagram and counts as received; only a negative result is a
    // failure.
    if (n < 0) return false;
    datagram->assign(buffer, buffer + n);
    return true;
}

// Takes what is already queued without waiting, and ends at the first Receive that returns false.
std::vector<std::vector<uint8_t>> UdpReceiver::Drain() {
    std::vector<std::vector<uint8_t>> all;
    std::vector<uint8_t> one;
    while (Receive(&one, 0)) all.push_back(one);
    return all;
}
