/*
 * Wraps one IPv4 UDP socket bound to a local port on every address. The constructor calls Open;
 * after a failed try the handle stays dxNoSocket, sending, receiving, waiting and group changes
 * report failure, and Open may be called again. A caller typically waits in WaitReadable and then
 * calls Receive until it returns false. Addresses are in host byte order outside and are swapped
 * at the system calls.
 */
#include "net/UdpPort.h"

#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#endif

dxSystemUdpPort::dxSystemUdpPort(uint16_t localPort) : m_localPort(localPort) {
    Open();
}

bool dxSystemUdpPort::Open() {
    // A repeated call keeps the open socket, with its binding and its group memberships.
    if (m_socket != dxNoSocket) return true;
    if (!StartSocketSystem()) return false;
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_socket == dxNoSocket) return false;
    int on = 1;
    // Shared with another Art-Net program on this machine where it allows it.
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof(on));
    setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof(on));
#ifndef _WIN32
    // The address each datagram was sent to, so that a broadcast poll can be
    // told from a unicast one.
    setsockopt(m_socket, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on));
#endif
    const sockaddr_in local = MakeSocketAddress(INADDR_ANY, m_localPort);
    // The sharing option above has to be set before this call, as the system checks it while
    // binding.
    if (bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        CloseSocket(m_socket);
        // Without this reset IsOpen would report a closed handle as open and the next Open would
        // return at once.
        m_socket = dxNoSocket;
        return false;
    }
#ifdef _WIN32
    u_long nonBlocking = 1;
    ioctlsocket(m_socket, FIONBIO, &nonBlocking);
#else
    // The flags are read first so that O_NONBLOCK is added to them and replaces none.
    fcntl(m_socket, F_SETFL, fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    // A program started by this one does not inherit the socket, which would otherwise keep the
    // port bound after this process closes it.
    fcntl(m_socket, F_SETFD, FD_CLOEXEC);
#endif
    return true;
}

namespace {

// Joining and leaving take the same request and differ only in `option`. An interface address of 0
// is INADDR_ANY, which leaves the choice to the system.
bool ChangeMembership(dxSocketHandle socket, int option, uint32_t group,
                      uint32_t interfaceAddress) {
    if (socket == dxNoSocket) return false;
    ip_mreq request = {};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_interface.s_addr = htonl(interfaceAddress);
    return setsockopt(socket, IPPROTO_IP, option, reinterpret_cast<const char*>(&request),
                      sizeof(request)) == 0;
}

}  // namespace

bool dxSystemUdpPort::JoinGroup(uint32_t group, uint32_t interfaceAddress) {
    return ChangeMembership(m_socket, IP_ADD_MEMBERSHIP, group, interfaceAddress);
}

bool dxSystemUdpPort::LeaveGroup(uint32_t group, uint32_t interfaceAddress) {
    return ChangeMembership(m_socket, IP_DROP_MEMBERSHIP, group, interfaceAddress);
}

dxSystemUdpPort::~dxSystemUdpPort() {
    CloseSocket(m_socket);
}

bool dxSystemUdpPort::SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) {
    // Folds both kinds of failure, -1 without a socket and a system error number, into false.
    return SendDatagram(m_socket, address, port, data, size) == 0;
}

bool dxSystemUdpPort::Receive(uint8_t* buffer, size_t capacity, size_t* size,
                              dxDatagramInfo* info) {
    if (m_socket == dxNoSocket) return false;
    sockaddr_in from = {};
    *info = dxDatagramInfo();
#ifdef _WIN32
    int fromSize = sizeof(from);
    const int n = recvfrom(m_socket, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0,
                           reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n < 0) return false;  // nothing waiting (or an error: the same to us)
#else
    iovec data = {buffer, capacity};
    // Room for one in_pktinfo with its header and padding. The alignment is needed because the
    // headers are read in place as cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message = {};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    // A datagram longer than `capacity` is cut, and n counts only the bytes that were stored.
    const ssize_t n = recvmsg(m_socket, &message, 0);
    if (n < 0) return false;  // nothing waiting (or an error: the same to us)
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo pktinfo;
        // Copied out because the data behind a control header need not be aligned for the struct.
        std::memcpy(&pktinfo, CMSG_DATA(c), sizeof(pktinfo));
        info->to = ntohl(pktinfo.ipi_addr.s_addr);
    }
#endif
    *size = static_cast<size_t>(n);
    info->from = ntohl(from.sin_addr.s_addr);
    info->fromPort = ntohs(from.sin_port);
    return true;
}

bool dxSystemUdpPort::WaitReadable(int timeoutMs) {
    if (m_socket == dxNoSocket) return false;
#ifdef _WIN32
    WSAPOLLFD p = {m_socket, POLLRDNORM, 0};
    return WSAPoll(&p, 1, timeoutMs) > 0;
#else
    pollfd p = {m_socket, POLLIN, 0};
    // A timeout gives 0 and a failure -1, so both return false. A negative `timeoutMs` waits
    // without limit.
    return poll(&p, 1, timeoutMs) > 0;
#endif
}

uint32_t dxSystemUdpPort::LocalAddressFor(uint32_t peer) {
    // A connected UDP socket sends nothing: connecting only asks the routing
    // table which local address leads to the peer.
    const dxSocketHandle probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (probe == dxNoSocket) return 0;
    uint32_t local = 0;
    // connect needs some port, but no datagram goes to it.
    const sockaddr_in to = MakeSocketAddress(peer, 6454);
    sockaddr_in name = {};
    socklen_t nameSize = sizeof(name);
    // Without a route to the peer connect fails and the result stays 0. getsockname must come
    // second, as the local address is chosen by connecting.
    if (connect(probe, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&name), &nameSize) == 0) {
        local = ntohl(name.sin_addr.s_addr);
    }
    CloseSocket(probe);
    return local;
}
