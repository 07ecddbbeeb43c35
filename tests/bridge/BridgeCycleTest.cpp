// The bridge cycle tick by tick: a scripted interface behind the USB table,
// the real USB source over it, and a sink that records what it is given.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bridge/BridgeCycle.h"
#include "bridge/UsbDmxSource.h"
#include "tests/support/FakeUsbStack.h"

namespace {

typedef FakeUsbStack::Bytes Bytes;

class RecordingSink : public dxDmxSink {
  public:
    dxSendResult SendFrame(uint16_t portAddress, const DmxFrame& frame) override {
        Bytes packet(frame, frame + sizeof(DmxFrame));
        packet.insert(packet.begin(), portAddress);
        sent.push_back(packet);
        dxSendResult result;
        if (refuse) {
            result.refused = 1;
            result.lastError = 101;
        } else {
            result.sent = 1;
        }
        return result;
    }
    std::vector<Bytes> sent;  // port address, then the 512 slots
    bool refuse = false;      // the system refuses every datagram
};

class BridgeCycleTest : public testing::Test {
  protected:
    enum class Reply { Frame, WrongCode, Fail };

    void SetUp() override {
        m_stack.responder = [this](const Bytes& request) { return Answer(request); };
    }

    Bytes Answer(const Bytes& request) {
        const uint16_t code = static_cast<uint16_t>(request[2] | (request[3] << 8));
        if (code == 0x0002) return FakeUsbStack::Frame(0x4002, Bytes(192, 1));
        if (m_reply == Reply::WrongCode) return FakeUsbStack::Frame(code, {});
        if (m_reply == Reply::Fail) return {};  // a frame too short: -4
        return FakeUsbStack::Frame(0x4300, Bytes(m_dmx.begin(), m_dmx.begin() + m_replySlots));
    }

    // One tick; returns how many packets it sent.
    int Tick() {
        m_bridge.SetSink(m_sinkPresent ? &m_sink : nullptr);
        m_sink.sent.clear();
        m_bridge.Tick();
        if (!m_sink.sent.empty()) m_lastPacket = m_sink.sent.back();
        return static_cast<int>(m_sink.sent.size());
    }

    void Connect() {
        ASSERT_EQ(0, Tick());
        ASSERT_TRUE(m_bridge.IsConnected());
    }

    // Runs `ticks` ticks and returns those that sent a packet (0 = the first).
    std::vector<int> PacketTicks(int ticks, const std::function<void(int)>& before = nullptr) {
        std::vector<int> sent;
        for (int t = 0; t < ticks; ++t) {
            if (before) before(t);
            const int n = Tick();
            EXPECT_LE(n, 1) << "tick " << t;
            if (n > 0) sent.push_back(t);
        }
        return sent;
    }

    FakeUsbStack m_stack;
    dxUsbDmxSource m_source;
    RecordingSink m_sink;
    bool m_sinkPresent = true;
    dxBridgeCycle m_bridge{m_source, &m_sink};
    Bytes m_dmx = Bytes(512, 0);
    int m_replySlots = 512;
    Reply m_reply = Reply::Frame;
    Bytes m_lastPacket;
};

TEST_F(BridgeCycleTest, ChangeGivesABurstOfFourThenAKeepAliveEvery41Ticks) {
    Connect();
    m_dmx[0] = 10;
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 44, 85, 126}), PacketTicks(130));
}

TEST_F(BridgeCycleTest, ConnectingSendsTheStartRequestTwiceAndExchangesFromTheNextTick) {
    ASSERT_EQ(0, Tick());
    EXPECT_TRUE(m_bridge.IsConnected());
    EXPECT_EQ(2u, m_stack.controls.size());  // once in Connect, once more from the cycle
    EXPECT_EQ(1u, m_stack.writes.size());    // only the information request so far
    Tick();
    ASSERT_EQ(2u, m_stack.writes.size());
    EXPECT_EQ(516u, m_stack.writes[1].size());  // the zero output frame
    EXPECT_EQ(Bytes(512, 0), Bytes(m_stack.writes[1].begin() + 4, m_stack.writes[1].end()));
}

TEST_F(BridgeCycleTest, AllZeroFirstFrameWaitsForTheKeepAlive) {
    Connect();
    EXPECT_EQ((std::vector<int>{1, 42, 83}), PacketTicks(84));
}

TEST_F(BridgeCycleTest, ChangeInEveryTickSendsInEveryTick) {
    Connect();
    const auto sent = PacketTicks(20, [this](int t) { m_dmx[5] = static_cast<uint8_t>(t + 1); });
    EXPECT_EQ(20u, sent.size());
}

TEST_F(BridgeCycleTest, TwoChangesTwoTicksApartGiveSixPackets) {
    Connect();
    const auto sent = PacketTicks(60, [this](int t) {
        if (t == 0) m_dmx[0] = 1;
        if (t == 2) m_dmx[0] = 2;
    });
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 46}), sent);
}

TEST_F(BridgeCycleTest, PacketsCarryTheFrameAndTheCurrentUniverse) {
    Connect();
    for (int i = 0; i < 512; ++i) m_dmx[i] = static_cast<uint8_t>(i ^ 0x5A);
    m_bridge.SetUniverse(0x205);
    ASSERT_EQ(1, Tick());
    ASSERT_EQ(513u, m_lastPacket.size());
    EXPECT_EQ(0x05, m_lastPacket[0]);
    EXPECT_EQ(m_dmx, Bytes(m_lastPacket.begin() + 1, m_lastPacket.end()));

    // A new universe triggers nothing by itself and goes with the next packet.
    m_bridge.SetUniverse(0x2AB);
    ASSERT_EQ(1, Tick());
    EXPECT_EQ(0xAB, m_lastPacket[0]);
    EXPECT_EQ(2u, m_bridge.Counters().packetsSent);
    EXPECT_EQ(1u, m_bridge.Counters().framesChanged);
}

// Datagrams the system refuses are counted as refused, not as sent; the
// cadence does not change for them.
TEST_F(BridgeCycleTest, RefusedDatagramsCountAsRefusedNotSent) {
    Connect();
    m_sink.refuse = true;
    m_dmx[0] = 1;
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), PacketTicks(10));
    EXPECT_EQ(0u, m_bridge.Counters().packetsSent);
    EXPECT_EQ(4u, m_bridge.Counters().sendsRefused);
    EXPECT_EQ(101, m_bridge.Counters().lastSendError);
    m_sink.refuse = false;
    m_dmx[0] = 2;
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), PacketTicks(10));
    EXPECT_EQ(4u, m_bridge.Counters().packetsSent);
}

TEST_F(BridgeCycleTest, WrongCodeRepliesHoldTheCountdownAndKeepTheLink) {
    Connect();
    m_dmx[0] = 1;
    ASSERT_EQ((std::vector<int>{0, 1, 2, 3}), PacketTicks(10));  // refresh now 33
    m_reply = Reply::WrongCode;
    EXPECT_TRUE(PacketTicks(50).empty());
    EXPECT_TRUE(m_bridge.IsConnected());
    EXPECT_TRUE(m_bridge.IsAnsweringWrongly());
    m_reply = Reply::Frame;
    Tick();
    EXPECT_FALSE(m_bridge.IsAnsweringWrongly());
    // 33 more ticks to the keep-alive, as if the 50 had never happened.
    EXPECT_EQ((std::vector<int>{33}), PacketTicks(40));
}

TEST_F(BridgeCycleTest, FailedExchangeReconnectsAtOnceWithoutABurst) {
    Connect();
    m_dmx[0] = 1;
    ASSERT_EQ((std::vector<int>{0, 1, 2, 3}), PacketTicks(10));  // refresh now 33
    m_reply = Reply::Fail;
    EXPECT_EQ(0, Tick());
    EXPECT_FALSE(m_bridge.IsConnected());
    EXPECT_TRUE(m_stack.AllReleased());  // the device was closed
    m_reply = Reply::Frame;
    EXPECT_EQ(0, Tick());  // reconnects at once
    EXPECT_TRUE(m_bridge.IsConnected());
    // Same frame: no burst; the keep-alive goes on from where it stood.
    EXPECT_EQ((std::vector<int>{34}), PacketTicks(40));
}

TEST_F(BridgeCycleTest, FailedConnectWaits200TicksBeforeTheNextAttempt) {
    m_stack.presentInterfaces = 0;
    for (int t = 0; t < 401; ++t) Tick();
    EXPECT_EQ(3, m_stack.opensAttempted);  // ticks 0, 200 and 400
    EXPECT_FALSE(m_bridge.IsConnected());
    EXPECT_EQ(0u, m_bridge.Counters().packetsSent);
}

TEST_F(BridgeCycleTest, NothingIsSentWhileThereIsNoSink) {
    Connect();
    m_sinkPresent = false;
    m_dmx[0] = 1;
    EXPECT_TRUE(PacketTicks(4).empty());
    m_sinkPresent = true;
    EXPECT_EQ((std::vector<int>{40}), PacketTicks(41));  // the countdown ran on
}

TEST_F(BridgeCycleTest, ShortReplyKeepsThePreviousValuesOfTheOtherSlots) {
    Connect();
    for (int i = 0; i < 512; ++i) m_dmx[i] = 7;
    ASSERT_EQ(1, Tick());
    m_replySlots = 2;
    m_dmx[0] = 9;
    m_dmx[100] = 50;  // not delivered by the short reply
    ASSERT_EQ(1, Tick());
    Bytes expected(512, 7);
    expected[0] = 9;
    EXPECT_EQ(expected, Bytes(m_lastPacket.begin() + 1, m_lastPacket.end()));
}

}  // namespace
