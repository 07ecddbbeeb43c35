// The bridge's Art-Net sink: frames go to the destination's address, and
// nowhere while there is none.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/ArtnetSink.h"
#include "tests/support/UdpReceiver.h"

namespace {

class ArtnetSinkTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_receiver.IsOpen());
        for (int i = 0; i < 512; ++i) m_frame[i] = static_cast<unsigned char>(i * 7);
    }

    UdpReceiver m_receiver{"127.0.0.1", 0};
    dxArtnetSocket m_socket{true, m_receiver.Port()};
    // Host names "resolve" to loopback once the test allows it.
    std::atomic<bool> m_namesResolve{false};
    dxDestination m_destination{[this](const std::string&, uint32_t* address) {
                                    *address = 0x7F000001;
                                    return m_namesResolve.load();
                                },
                                std::chrono::milliseconds(10)};
    dxArtnetSink m_sink{m_socket, m_destination};
    DmxFrame m_frame;
};

TEST_F(ArtnetSinkTest, FrameGoesAsAFullArtDmxPacketOnItsPortAddress) {
    m_destination.SetText("127.0.0.1");
    EXPECT_EQ(1, m_sink.SendFrame(0x3C, m_frame).sent);
    std::vector<uint8_t> datagram;
    ASSERT_TRUE(m_receiver.Receive(&datagram, 2000));
    ASSERT_EQ(530u, datagram.size());
    EXPECT_EQ(0x3C, datagram[14]);
    EXPECT_EQ(std::vector<uint8_t>(m_frame, m_frame + 512),
              std::vector<uint8_t>(datagram.begin() + 18, datagram.end()));
}

TEST_F(ArtnetSinkTest, NothingIsSentWithoutAnAddress) {
    // Nothing is counted as sent, either.
    m_destination.SetText("");
    EXPECT_EQ(0, m_sink.SendFrame(1, m_frame).sent);
    m_destination.SetText("console.example");  // a host name that does not resolve (yet)
    const dxSendResult unresolved = m_sink.SendFrame(1, m_frame);
    EXPECT_EQ(0, unresolved.sent);
    EXPECT_EQ(0, unresolved.refused);
    std::vector<uint8_t> datagram;
    EXPECT_FALSE(m_receiver.Receive(&datagram, 100));

    m_namesResolve = true;  // the next retry succeeds
    for (int i = 0; i < 500 && m_destination.Get().state != dxDestination::State::Resolved; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    m_sink.SendFrame(2, m_frame);
    ASSERT_TRUE(m_receiver.Receive(&datagram, 2000));
    EXPECT_EQ(2, datagram[14]);
}

// A datagram the system refuses (to port 0 of loopback, which no datagram
// may go to): refused, with the reason, and not counted as sent.
TEST_F(ArtnetSinkTest, ARefusedDatagramIsCountedWithItsError) {
    dxArtnetSocket portZero(true, 0);
    dxArtnetSink sink(portZero, m_destination);
    m_destination.SetText("127.0.0.1");
    const dxSendResult result = sink.SendFrame(1, m_frame);
    EXPECT_EQ(0, result.sent);
    EXPECT_EQ(1, result.refused);
    EXPECT_NE(0, result.lastError);
}

}  // namespace
