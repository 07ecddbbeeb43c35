// The Art-Net endpoint on the fixed Art-Net port 6454 of loopback. These
// tests hold the port, so CTest runs them apart from the others that do.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "artnet/ArtnetSocket.h"
#include "tests/support/UdpReceiver.h"

namespace {

const uint32_t kLoopback = 0x7F000001;

class FixedPortTest : public testing::Test {
  protected:
    void SetUp() override {
        dxArtnetSocket::SetMessageFunction(
            [this](const std::string& text) { m_messages.push_back(text); });
    }
    // Drops the lambda that points at this fixture before m_messages is destroyed, as the function
    // outlives each test's endpoint.
    void TearDown() override { dxArtnetSocket::SetMessageFunction(nullptr); }

    std::vector<std::string> m_messages;
};

TEST_F(FixedPortTest, PacketsGoToPort6454) {
    // Bound before the send, because a UDP datagram to a port nobody holds is lost.
    UdpReceiver receiver("127.0.0.1", 6454);
    ASSERT_TRUE(receiver.IsOpen());
    dxArtnetSocket endpoint(true);
    const unsigned char one[1] = {9};
    endpoint.SendArtDmx(0, one, kLoopback, 1, 0);
    std::vector<uint8_t> datagram;
    ASSERT_TRUE(receiver.Receive(&datagram, 2000));
    // 18 header bytes and the one slot: an odd length goes out as it is, without padding.
    EXPECT_EQ(19u, datagram.size());
}

TEST_F(FixedPortTest, FixedLocalPortLeavesFrom6454) {
    UdpReceiver receiver("127.0.0.1", 6454, true);
    // With false the endpoint sends from port 6454 itself, which the receiver already holds, so
    // HasSocket also shows that the two can share it.
    dxArtnetSocket endpoint(false);
    ASSERT_TRUE(endpoint.HasSocket());
    const unsigned char one[1] = {9};
    endpoint.SendArtDmx(0, one, kLoopback, 1, 0);

    sockaddr_in from = {};
    socklen_t size = sizeof(from);
    uint8_t buffer[64];
    pollfd p = {static_cast<int>(receiver.Fd()), POLLIN, 0};
    // Waits at most two seconds for the datagram, so that recvfrom is reached only when there is
    // something to read. It is called directly because the sender's address is needed, not just
    // the bytes.
    ASSERT_EQ(1, poll(&p, 1, 2000));
    ASSERT_EQ(19, recvfrom(static_cast<int>(receiver.Fd()), buffer, sizeof(buffer), 0,
                           reinterpret_cast<sockaddr*>(&from), &size));
    EXPECT_EQ(6454, ntohs(from.sin_port));
}

TEST_F(FixedPortTest, SocketThatCannotBeCreatedIsReportedAndSendsNothing) {
    // Holding port 6454 on every address without address reuse makes the
    // endpoint's bind to that port fail.
    const int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    any.sin_port = htons(6454);
    ASSERT_EQ(0, bind(blocker, reinterpret_cast<sockaddr*>(&any), sizeof(any)));

    {
        dxArtnetSocket endpoint(false);
        EXPECT_FALSE(endpoint.HasSocket());
        EXPECT_EQ(dxArtnetSocket::SetUp::NoSocket, endpoint.Status());
        // The message comes from the constructor, before anything is sent.
        ASSERT_EQ(1u, m_messages.size());
        EXPECT_EQ("art-net: Socket init failed", m_messages[0]);

        const unsigned char frame[512] = {};
        // The blocker is bound to 6454 on every address, so a datagram sent to loopback would land
        // there. Its poll running out after 200 ms with 0 is what shows that nothing left.
        endpoint.SendArtDmx(1, frame, kLoopback, 512, 0);
        pollfd p = {blocker, POLLIN, 0};
        EXPECT_EQ(0, poll(&p, 1, 200));
    }
    close(blocker);
}

}  // namespace
