/*
 * Supplies the default behaviour of a socket that cannot receive, the ready-made option sets, and
 * the socket that talks to the system. Options flow one way: a preset fills them, the constructor
 * stores them, and Open applies them in a fixed order of create, configure and bind. When Open
 * fails, the handle is dxNoSocket and m_error holds the reason, so it can be tried again with the
 * same options. Group membership is not part of the options and is asked for separately once the
 * socket is open.
 */
#include "net/UdpSocket.h"

#include <algorithm>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#endif

// The defaults here report that nothing is there or possible and leave the output arguments
// untouched, so a socket that only sends need not override them.
bool dxUdpSocket::Receive(uint8_t*, size_t, size_t*, dxDatagramInfo*) {
    return false;
}

// Datagram n is stored at n * capacity: with a capacity of 1500 the third starts at byte 3000.
// `buffers` must hold count * capacity bytes and `received` count entries. Receive is virtual, so
// a derived socket gets this loop over its own version, which ends at the first false.
size_t dxUdpSocket::ReceiveSeveral(uint8_t* buffers, size_t capacity, size_t count,
                                   dxReceived* received) {
    size_t n = 0;
    while (n < count &&
           Receive(buffers + n * capacity, capacity, &received[n].size, &received[n].info)) {
        ++n;
    }
    return n;
}

bool dxUdpSocket::WaitReadable(int) {
    return false;
}

bool dxUdpSocket::JoinGroup(uint32_t, uint32_t) {
    return false;
}

bool dxUdpSocket::LeaveGroup(uint32_t, uint32_t) {
    return false;
}

uint32_t dxUdpSocket::LocalAddressFor(uint32_t) {
    return 0;
}

const std::string& dxUdpSocket::Error() const {
    // Static because the function returns a reference, which must outlive the call.
    static const std::string kNone;
    return kNone;
}

// Asks for packet information so that Receive can tell a datagram sent to a broadcast address from
// one sent to this machine alone.
dxUdpOptions dxUdpOptions::Listening(uint16_t port) {
    dxUdpOptions o;
    o.localPort = port;
    o.sharePort = true;
    o.broadcast = true;
    o.packetInfo = true;
    return o;
}

// The group serves as the local address to bind to. That filters what arrives but subscribes to
// nothing: JoinGroup is still needed.
dxUdpOptions dxUdpOptions::GroupListener(uint32_t group, uint16_t port) {
    dxUdpOptions o;
    o.localPort = port;
    o.localAddress = group;
    o.sharePort = true;
    return o;
}

// `setMulticast` makes Open apply these values and fail if the system refuses one; without it the
// system's own defaults stay in force.
dxUdpOptions dxUdpOptions::MulticastSender(const dxMulticastOptions& multicast) {
    dxUdpOptions o;
    o.setMulticast = true;
    o.multicast = multicast;
    return o;
}

// A failure to open does not throw; it shows in the handle and the error text.
dxSystemUdpSocket::dxSystemUdpSocket(const dxUdpOptions& options) : m_options(options) {
    Open();
}

dxSystemUdpSocket::~dxSystemUdpSocket() {
    CloseSocket(m_socket);
}

// The reason is read first, as closing the socket may overwrite it. Resetting the handle lets Open
// start afresh and keeps the destructor from closing the same handle twice.
void dxSystemUdpSocket::Fail() {
    m_error = SocketErrorText(LastSocketError());
    CloseSocket(m_socket);
    m_socket = dxNoSocket;
}

bool dxSystemUdpSocket::Open() {
    if (m_socket != dxNoSocket) return true;
    if (!StartSocketSystem()) {
        m_error = "sockets cannot be had";
        return false;
    }
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_socket == dxNoSocket) {
        // There is no socket to close yet, so only the reason is stored.
        m_error = SocketErrorText(LastSocketError());
        return false;
    }
#ifdef _WIN32
    // Writes never wait: a full send queue drops the datagram instead.
    u_long nonBlocking = 1;
    ioctlsocket(m_socket, FIONBIO, &nonBlocking);
#else
    // Adds O_NONBLOCK to the flags already set, so that reading an empty socket returns at once.
    fcntl(m_socket, F_SETFL, fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    // Keeps programs started from this process from inheriting the socket and holding its port.
    fcntl(m_socket, F_SETFD, FD_CLOEXEC);
#endif
    int on = 1;
    // Has to precede bind, which is where the system decides whether the port may be shared.
    if (m_options.sharePort) {
        setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                   sizeof(on));
    }
    if (m_options.broadcast) {
        // A refusal does not stop the opening: unicast still works, and the flag lets a caller
        // find out.
        m_broadcastRefused = setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST,
                                        reinterpret_cast<const char*>(&on), sizeof(on)) != 0;
    }
#ifndef _WIN32
    // If this option is not granted, Receive still works and leaves `to` at 0.
    if (m_options.packetInfo) setsockopt(m_socket, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on));
#endif
    // Unlike a refused broadcast, a refused multicast option is fatal, so no datagram leaves with
    // another reach or interface than was asked for.
    if (m_options.setMulticast && !SetMulticastOptions()) {
        Fail();
        return false;
    }
    // A local port of 0 lets the system pick a free one.
    const sockaddr_in local = MakeSocketAddress(m_options.localAddress, m_options.localPort);
    if (bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        Fail();
        return false;
    }
    // Removes the reason left by an earlier failed try.
    m_error.clear();
    return true;
}

bool dxSystemUdpSocket::SetMulticastOptions() {
    const dxMulticastOptions& m = m_options.multicast;
#ifdef _WIN32
    // Winsock documents both options as DWORDs.
    const DWORD ttl = static_cast<DWORD>(m.ttl);
    const DWORD loop = m.loopback ? 1 : 0;
#else
    // POSIX systems take these two options as single bytes, so the size passed below must match
    // this type.
    const unsigned char ttl = static_cast<unsigned char>(m.ttl);
    const unsigned char loop = m.loopback ? 1 : 0;
#endif
    in_addr interfaceAddress = {};
    interfaceAddress.s_addr = htonl(m.multicastInterface);
    // The chain stops at the first refusal, so the error that Fail reads belongs to the option
    // that was refused. An interface of 0 skips the last call and leaves the choice to the routing
    // table.
    return setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&ttl),
                      sizeof(ttl)) == 0 &&
           setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_LOOP, reinterpret_cast<const char*>(&loop),
                      sizeof(loop)) == 0 &&
           (m.multicastInterface == 0 ||
            setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_IF,
                       reinterpret_cast<const char*>(&interfaceAddress),
                       sizeof(interfaceAddress)) == 0);
}

namespace {

// Returns false for a closed socket without a system call. Both addresses arrive in host byte
// order and are swapped for the request.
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

// A membership belongs to the socket and ends when it is closed, so after a new Open the groups
// have to be joined again.
bool dxSystemUdpSocket::JoinGroup(uint32_t group, uint32_t interfaceAddress) {
    return ChangeMembership(m_socket, IP_ADD_MEMBERSHIP, group, interfaceAddress);
}

bool dxSystemUdpSocket::LeaveGroup(uint32_t group, uint32_t interfaceAddress) {
    return ChangeMembership(m_socket, IP_DROP_MEMBERSHIP, group, interfaceAddress);
}

// Passes the error number on, which IsNoRouteError and SocketErrorText can interpret.
int dxSystemUdpSocket::SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) {
    return SendDatagram(m_socket, address, port, data, size);
}

// `info` must not be null: it is reset before the read, even when nothing is waiting. `*size` is
// written only on success.
bool dxSystemUdpSocket::Receive(uint8_t* buffer, size_t capacity, size_t* size,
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
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message = {};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    // On return the message holds the sender, the data and the control headers together. Bytes
    // beyond `capacity` are lost, as a datagram is read in one piece.
    const ssize_t n = recvmsg(m_socket, &message, 0);
    if (n < 0) return false;  // nothing waiting (or an error: the same to us)
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        // Other kinds of control message are passed over; if none matches, `to` keeps its 0.
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo pktinfo;
        std::memcpy(&pktinfo, CMSG_DATA(c), sizeof(pktinfo));
        info->to = ntohl(pktinfo.ipi_addr.s_addr);
    }
#endif
    *size = static_cast<size_t>(n);
    info->from = ntohl(from.sin_addr.s_addr);
    info->fromPort = ntohs(from.sin_port);
    return true;
}

// A socket that hears many sources (another source's every tick each)
// would pay a system call for each datagram: on Linux one call takes them
// all. The address each came to is not asked for here.
size_t dxSystemUdpSocket::ReceiveSeveral(uint8_t* buffers, size_t capacity, size_t count,
                                         dxReceived* received) {
#ifdef _WIN32
    return dxUdpSocket::ReceiveSeveral(buffers, capacity, count, received);
#else
    if (m_socket == dxNoSocket) return 0;
    static const size_t kAtOnce = 32;
    // The arrays below have 32 places, so a request for 100 returns at most 32. After a full batch
    // more may be waiting, and the caller has to ask again.
    count = std::min(count, kAtOnce);
    // Zeroing leaves the control buffer fields null, so no ancillary data is requested.
    mmsghdr messages[kAtOnce] = {};
    iovec data[kAtOnce];
    sockaddr_in from[kAtOnce] = {};
    for (size_t i = 0; i < count; ++i) {
        data[i] = {buffers + i * capacity, capacity};
        messages[i].msg_hdr.msg_name = &from[i];
        messages[i].msg_hdr.msg_namelen = sizeof(from[i]);
        messages[i].msg_hdr.msg_iov = &data[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // Takes what is queued now, which may be fewer than `count`, and does not wait for the rest.
    const int n = recvmmsg(m_socket, messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    if (n <= 0) return 0;  // nothing waiting (or an error: the same to us)
    // Entries from n on are left as they were, so the caller may read only as many as the return
    // value says.
    for (int i = 0; i < n; ++i) {
        received[i].size = messages[i].msg_len;
        received[i].info = dxDatagramInfo();
        received[i].info.from = ntohl(from[i].sin_addr.s_addr);
        received[i].info.fromPort = ntohs(from[i].sin_port);
    }
    return static_cast<size_t>(n);
#endif
}

bool dxSystemUdpSocket::WaitReadable(int timeoutMs) {
    if (m_socket == dxNoSocket) return false;
#ifdef _WIN32
    WSAPOLLFD p = {m_socket, POLLRDNORM, 0};
    return WSAPoll(&p, 1, timeoutMs) > 0;
#else
    pollfd p = {m_socket, POLLIN, 0};
    // Only a positive result counts: 0 is a timeout and -1 a failure.
    return poll(&p, 1, timeoutMs) > 0;
#endif
}

uint32_t dxSystemUdpSocket::LocalAddressFor(uint32_t peer) {
    // A connected UDP socket sends nothing: connecting only asks the routing
    // table which local address leads to the peer.
    const dxSocketHandle probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (probe == dxNoSocket) return 0;
    uint32_t local = 0;
    const sockaddr_in to = MakeSocketAddress(peer, 6454);
    sockaddr_in name = {};
    socklen_t nameSize = sizeof(name);
    // Before connect the probe has no local address to report. If either call fails, 0 is
    // returned.
    if (connect(probe, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&name), &nameSize) == 0) {
        local = ntohl(name.sin_addr.s_addr);
    }
    CloseSocket(probe);
    return local;
}
