// The Art-Net endpoint on real loopback UDP. The receivers listen on ports
// the system picks, so these tests can run beside anything else.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "artnet/ArtnetSocket.h"
#include "tests/support/UdpReceiver.h"

namespace {

const uint32_t kLoopback = 0x7F000001;

class ArtnetSocketTest : public testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test waits on a receiver
    // that never opened.
    void SetUp() override {
        ASSERT_TRUE(m_receiver.IsOpen());
        // The message function is set on the class, not on one endpoint, and the lambda holds this
        // fixture's pointer. TearDown must clear it, or a later message would write to a destroyed
        // m_messages.
        dxArtnetSocket::SetMessageFunction(
            [this](const std::string& text) { m_messages.push_back(text); });
    }
    void TearDown() override { dxArtnetSocket::SetMessageFunction(nullptr); }

    UdpReceiver m_receiver{"127.0.0.1", 0};
    std::vector<std::string> m_messages;
};

TEST_F(ArtnetSocketTest, SendsOneWholeArtDmxDatagram) {
    dxArtnetSocket endpoint(true, m_receiver.Port());
    ASSERT_TRUE(endpoint.HasSocket());
    EXPECT_EQ(dxArtnetSocket::SetUp::Ready, endpoint.Status());

    unsigned char frame[512];
    // The slots run 255, 254 and so on down to 0, then start again at 255 in slot index 256, so a
    // shifted or reordered payload would not match.
    for (int i = 0; i < 512; ++i) frame[i] = static_cast<unsigned char>(255 - i % 256);
    endpoint.SendArtDmx(0x05, frame, kLoopback, 512, 0);

    std::vector<uint8_t> datagram;
    ASSERT_TRUE(m_receiver.Receive(&datagram, 2000));
    // The 18 header bytes: "Art-Net" with its zero, opcode 0x5000 low byte first, protocol version
    // 14 high byte first, sequence 0, physical 0, universe 5 low byte first, and length 0x0200
    // (512) high byte first.
    std::vector<uint8_t> expected = {0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00, 0x00,
                                     0x50, 0x00, 0x0E, 0x00, 0x00, 0x05, 0x00, 0x02, 0x00};
    expected.insert(expected.end(), frame, frame + 512);
    EXPECT_EQ(expected, datagram);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(ArtnetSocketTest, TwoSlotFrameWithDefaultUniverseIsTwentyBytes) {
    dxArtnetSocket endpoint(true, m_receiver.Port());
    const unsigned char two[2] = {1, 2};
    endpoint.SendArtDmx(0xFF, two, kLoopback, 2, 0);

    std::vector<uint8_t> datagram;
    ASSERT_TRUE(m_receiver.Receive(&datagram, 2000));
    ASSERT_EQ(20u, datagram.size());
    EXPECT_EQ(0xFF, datagram[14]);  // SubUni
    EXPECT_EQ(0x00, datagram[15]);  // Net
    EXPECT_EQ(0x00, datagram[16]);  // Length high
    EXPECT_EQ(0x02, datagram[17]);  // Length low
}

TEST_F(ArtnetSocketTest, BroadcastOptionIsSetOnTheSocket) {
    dxArtnetSocket endpoint(true);
    ASSERT_TRUE(endpoint.HasSocket());
    int value = 0;
    socklen_t size = sizeof(value);
    // Any nonzero value means the option is on. Since value starts at 0, only the system's answer
    // can make the check pass.
    ASSERT_EQ(0, getsockopt(endpoint.NativeHandle(), SOL_SOCKET, SO_BROADCAST,
                            reinterpret_cast<char*>(&value), &size));
    EXPECT_NE(0, value);
}

TEST_F(ArtnetSocketTest, BadLengthsSendNothing) {
    dxArtnetSocket endpoint(true, m_receiver.Port());
    // Larger than any length passed below, so even a 513-slot read would stay inside the array.
    unsigned char frame[1024] = {};
    endpoint.SendArtDmx(1, frame, kLoopback, 513, 0);
    endpoint.SendArtDmx(1, frame, kLoopback, -1, 0);
    endpoint.SendArtDmx(1, nullptr, kLoopback, 4, 0);
    // A good packet afterwards shows the socket is still fine and is the only arrival.
    endpoint.SendArtDmx(7, frame, kLoopback, 4, 0);

    std::vector<uint8_t> datagram;
    ASSERT_TRUE(m_receiver.Receive(&datagram, 2000));
    // 18 header bytes and 4 slots. Universe 7 tells this packet from the calls above, which all
    // use universe 1.
    EXPECT_EQ(22u, datagram.size());
    EXPECT_EQ(7, datagram[14]);
    EXPECT_TRUE(m_receiver.Drain().empty());
}

}  // namespace
