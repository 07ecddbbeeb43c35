#include "tests/support/UdpReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

UdpReceiver::UdpReceiver(const char* address, uint16_t port, bool shareAddress) : m_fd(-1) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int on = 1;
    if (shareAddress) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address, &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        close(fd);
        return;
    }
    m_fd = fd;
}

UdpReceiver::~UdpReceiver() {
    if (m_fd >= 0) close(m_fd);
}

bool UdpReceiver::Receive(std::vector<uint8_t>* datagram, int timeoutMs) {
    pollfd p = {m_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    uint8_t buffer[2048];
    const ssize_t n = recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0) return false;
    datagram->assign(buffer, buffer + n);
    return true;
}

std::vector<std::vector<uint8_t>> UdpReceiver::Drain() {
    std::vector<std::vector<uint8_t>> all;
    std::vector<uint8_t> one;
    while (Receive(&one, 0)) all.push_back(one);
    return all;
}
