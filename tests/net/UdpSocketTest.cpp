// A socket's multicast options (sACN's), read back from the system: what was
// asked for is what the socket has, on Linux and on Windows (Winsock wants
// DWORDs for both).

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "net/UdpSocket.h"

namespace {

int ReadOption(const dxSystemUdpSocket& s, int option) {
#ifdef _WIN32
    DWORD value = 0;
    int size = sizeof(value);
#else
    unsigned char value = 0;
    socklen_t size = sizeof(value);
#endif
    if (getsockopt(s.Handle(), IPPROTO_IP, option, reinterpret_cast<char*>(&value), &size) != 0) {
        return -1;
    }
    return static_cast<int>(value);
}

TEST(UdpSocketTest, TheMulticastOptionsAreTheOnesAskedFor) {
    for (int ttl : {1, 7, 255}) {
        for (bool loopback : {true, false}) {
            dxMulticastOptions options;
            options.ttl = ttl;
            options.loopback = loopback;
            const dxSystemUdpSocket s(dxUdpOptions::MulticastSender(options));
            ASSERT_TRUE(s.IsOpen()) << s.Error();
            EXPECT_EQ(ttl, ReadOption(s, IP_MULTICAST_TTL));
            EXPECT_EQ(loopback ? 1 : 0, ReadOption(s, IP_MULTICAST_LOOP));
        }
    }
}

}  // namespace
