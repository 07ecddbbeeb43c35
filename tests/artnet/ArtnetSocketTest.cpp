#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "app/Ids.h"
#include "artnet/ArtnetSocket.h"
#include "tests/support/UdpReceiver.h"

namespace {

std::vector<wxString> g_messages;
void RecordMessage(const wxString& text) {
    g_messages.push_back(text);
}

class ArtnetSocketTest : public testing::Test {
  protected:
    void SetUp() override {
        g_messages.clear();
        dxArtnetSocket::SetMessageFunction(RecordMessage);
    }
    void TearDown() override { dxArtnetSocket::SetMessageFunction(nullptr); }

    wxEvtHandler m_owner;
};

TEST_F(ArtnetSocketTest, SendsOneDatagramToPort6454OfTheDestination) {
    UdpReceiver receiver("127.0.0.1", 6454);
    ASSERT_TRUE(receiver.IsOpen());
    dxArtnetSocket endpoint(&m_owner, ID_ARTNET, true);
    ASSERT_NE(nullptr, endpoint.GetSocket());

    unsigned char frame[512];
    for (int i = 0; i < 512; ++i) frame[i] = static_cast<unsigned char>(255 - i % 256);
    endpoint.SendArtDmx(0x05, frame, "127.0.0.1", 512, 0);

    std::vector<uint8_t> datagram;
    ASSERT_TRUE(receiver.Receive(&datagram, 2000));
    std::vector<uint8_t> expected = {0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00, 0x00,
                                     0x50, 0x00, 0x0E, 0x00, 0x00, 0x05, 0x00, 0x02, 0x00};
    expected.insert(expected.end(), frame, frame + 512);
    EXPECT_EQ(expected, datagram);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(ArtnetSocketTest, TwoSlotFrameWithDefaultUniverseIsTwentyBytes) {
    UdpReceiver receiver("127.0.0.1", 6454);
    dxArtnetSocket endpoint(&m_owner, ID_ARTNET, true);
    const unsigned char two[2] = {1, 2};
    endpoint.SendArtDmx(0xFF, two, "127.0.0.1", 2, 0);

    std::vector<uint8_t> datagram;
    ASSERT_TRUE(receiver.Receive(&datagram, 2000));
    ASSERT_EQ(20u, datagram.size());
    EXPECT_EQ(0xFF, datagram[14]);  // SubUni
    EXPECT_EQ(0x00, datagram[15]);  // Net
    EXPECT_EQ(0x00, datagram[16]);  // Length high
    EXPECT_EQ(0x02, datagram[17]);  // Length low
}

TEST_F(ArtnetSocketTest, BroadcastOptionIsSetOnTheSocket) {
    dxArtnetSocket endpoint(&m_owner, ID_ARTNET, true);
    ASSERT_NE(nullptr, endpoint.GetSocket());
    int value = 0;
    socklen_t size = sizeof(value);
    ASSERT_EQ(
        0, getsockopt(endpoint.GetSocket()->GetSocket(), SOL_SOCKET, SO_BROADCAST, &value, &size));
    EXPECT_NE(0, value);
}

TEST_F(ArtnetSocketTest, BadLengthsAndDestinationsSendNothing) {
    UdpReceiver receiver("127.0.0.1", 6454);
    dxArtnetSocket endpoint(&m_owner, ID_ARTNET, true);
    unsigned char frame[1024] = {};
    endpoint.SendArtDmx(1, frame, "127.0.0.1", 513, 0);
    endpoint.SendArtDmx(1, frame, "127.0.0.1", -1, 0);
    endpoint.SendArtDmx(1, frame, "", 512, 0);
    endpoint.SendArtDmx(1, frame, "no-such-host.invalid", 512, 0);
    // A good packet afterwards shows the socket is still fine and is the only arrival.
    endpoint.SendArtDmx(7, frame, "127.0.0.1", 4, 0);

    std::vector<uint8_t> datagram;
    ASSERT_TRUE(receiver.Receive(&datagram, 2000));
    EXPECT_EQ(22u, datagram.size());
    EXPECT_EQ(7, datagram[14]);
    EXPECT_TRUE(receiver.Drain().empty());
}

TEST_F(ArtnetSocketTest, FixedLocalPortLeavesFrom6454) {
    UdpReceiver receiver("127.0.0.1", 6454, true);
    dxArtnetSocket endpoint(&m_owner, ID_ARTNET, false);
    ASSERT_NE(nullptr, endpoint.GetSocket());
    const unsigned char one[1] = {9};
    endpoint.SendArtDmx(0, one, "127.0.0.1", 1, 0);

    sockaddr_in from = {};
    socklen_t size = sizeof(from);
    uint8_t buffer[64];
    pollfd p = {static_cast<int>(receiver.Fd()), POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 2000));
    ASSERT_EQ(19, recvfrom(static_cast<int>(receiver.Fd()), buffer, sizeof(buffer), 0,
                           reinterpret_cast<sockaddr*>(&from), &size));
    EXPECT_EQ(6454, ntohs(from.sin_port));
}

TEST_F(ArtnetSocketTest, SocketThatCannotBeCreatedIsReportedAndSendsNothing) {
    // Holding port 6454 on every address without address reuse makes the
    // endpoint's bind to that port fail.
    const int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    any.sin_port = htons(6454);
    ASSERT_EQ(0, bind(blocker, reinterpret_cast<sockaddr*>(&any), sizeof(any)));

    {
        dxArtnetSocket endpoint(&m_owner, ID_ARTNET, false);
        EXPECT_EQ(nullptr, endpoint.GetSocket());
        ASSERT_EQ(1u, g_messages.size());
        EXPECT_EQ("art-net: Socket init failed", g_messages[0]);

        const unsigned char frame[512] = {};
        endpoint.SendArtDmx(1, frame, "127.0.0.1", 512, 0);
        pollfd p = {blocker, POLLIN, 0};
        EXPECT_EQ(0, poll(&p, 1, 200));
    }
    close(blocker);
}

}  // namespace
