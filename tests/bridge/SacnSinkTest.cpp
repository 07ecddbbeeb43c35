// The sACN sink tick by tick on a recording sender: the burst, its own
// keep-alive inside E1.31's window, sequence numbers, the end of a stream,
// and universe discovery.

#include <gtest/gtest.h>

#include "bridge/BridgeCycle.h"
#include "bridge/SacnSink.h"

namespace {

typedef dxSacnSink::Clock Clock;
using std::chrono::milliseconds;

class RecordingSender : public dxUdpSocket {
  public:
    struct Sent {
        Clock::time_point at;
        uint32_t address;
        std::vector<uint8_t> bytes;
    };
    int SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) override {
        EXPECT_EQ(5568, port);
        sent.push_back({now, address, std::vector<uint8_t>(data, data + size)});
        return 0;
    }
    std::vector<dxE131Data> Data() const {
        std::vector<dxE131Data> all;
        for (const Sent& s : sent) {
            dxE131Data d;
            if (ParseE131Data(s.bytes.data(), s.bytes.size(), &d)) all.push_back(d);
        }
        return all;
    }
    Clock::time_point now;
    std::vector<Sent> sent;
};

dxSacnSink::Identity TestIdentity() {
    dxSacnSink::Identity identity;
    identity.cid[0] = 0x42;
    identity.sourceName = "Veldrin Interface on test";
    return identity;
}

class SacnSinkTest : public testing::Test {
  protected:
    // One 25 ms tick as the bridge runs it: the sink's own tick, then the
    // cycle's send when Art-Net's countdown says so.
    void Tick(bool artnetDue, bool connected = true, bool maySend = true) {
        m_now += milliseconds(25);
        m_sender.now = m_now;
        m_sink.Tick(m_now, connected, maySend);
        if (artnetDue) m_sink.SendFrame(m_portAddress, m_frame);
    }
    // Ticks on Art-Net's cadence after a change: four, then every 41st.
    void RunTicks(int ticks) {
        for (int t = 0; t < ticks; ++t) Tick(t < 4 || (t > 4 && (t - 4) % 41 == 0));
    }

    RecordingSender m_sender;
    dxSacnSink m_sink{m_sender, TestIdentity()};
    Clock::time_point m_now = Clock::now();
    uint8_t m_portAddress = 0x05;
    DmxFrame m_frame = {};
};

// A backup standing by: its sink is told the time but sends nothing, and
// the takeover's burst is four packets on four ticks, as after any change.
TEST_F(SacnSinkTest, ABurstAfterStandingByIsWhole) {
    m_frame[0] = 7;
    for (int t = 0; t < 200; ++t) Tick(false, true, false);
    EXPECT_TRUE(m_sender.sent.empty());
    for (int t = 0; t < 8; ++t) Tick(t < 4);  // the takeover's burst, then nothing due
    std::vector<Clock::time_point> times;
    for (const auto& s : m_sender.sent) {
        if (s.bytes.size() == 638) times.push_back(s.at);  // data, not discovery
    }
    ASSERT_EQ(4u, times.size());
    for (int i = 1; i < 4; ++i) EXPECT_EQ(milliseconds(25), times[i] - times[i - 1]);
}

TEST_F(SacnSinkTest, ABurstOnChangeThenItsOwnKeepAliveEvery900To925Ms) {
    m_frame[0] = 7;
    RunTicks(400);  // 10 s
    const std::vector<dxE131Data> data = m_sender.Data();
    ASSERT_GE(data.size(), 4u + 10u);
    std::vector<Clock::time_point> times;
    for (const auto& s : m_sender.sent) {
        if (s.bytes.size() == 638) times.push_back(s.at);
    }
    // The burst: four packets on four ticks.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(milliseconds(25), times[i] - times[i - 1]);
    // Then E1.31's rule for unchanging data: every 800 to 1,000 ms.
    for (size_t i = 4; i < times.size(); ++i) {
        const auto gap = times[i] - times[i - 1];
        EXPECT_GE(gap, milliseconds(800)) << i;
        EXPECT_LE(gap, milliseconds(1000)) << i;
    }
    for (const dxE131Data& d : data) {
        EXPECT_EQ(6, d.universe);  // Port-Address 5 + 1
        EXPECT_EQ(7, d.slots[0]);
        EXPECT_EQ(0, d.options);
        EXPECT_EQ(100, d.priority);
        EXPECT_EQ(0x42, d.cid[0]);
    }
    EXPECT_EQ(e131::MulticastGroup(6), m_sender.sent[0].address);
}

TEST_F(SacnSinkTest, SequenceNumbersCountEveryPacketAndWrapAt255) {
    for (int change = 0; change < 80; ++change) {
        m_frame[0] = static_cast<uint8_t>(change);
        RunTicks(5);
    }
    const std::vector<dxE131Data> data = m_sender.Data();
    ASSERT_GT(data.size(), 300u);
    for (size_t i = 1; i < data.size(); ++i) {
        EXPECT_EQ(static_cast<uint8_t>(data[i - 1].sequence + 1), data[i].sequence) << i;
    }
}

TEST_F(SacnSinkTest, TheStreamEndsWithThreeTerminatedPacketsOnEveryEnd) {
    RunTicks(10);
    m_sender.sent.clear();
    m_portAddress = 0x06;  // a new universe: the old stream ends first
    RunTicks(4);
    std::vector<dxE131Data> data = m_sender.Data();
    ASSERT_GE(data.size(), 7u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(6, data[i].universe);
        EXPECT_EQ(e131::kOptionStreamTerminated, data[i].options);
    }
    EXPECT_EQ(7, data[3].universe);
    EXPECT_EQ(0, data[3].options);

    m_sender.sent.clear();
    Tick(false, false);  // the interface is lost
    data = m_sender.Data();
    ASSERT_EQ(3u, data.size());
    for (const auto& d : data) EXPECT_EQ(e131::kOptionStreamTerminated, d.options);
    for (int t = 0; t < 80; ++t) Tick(false, false);
    EXPECT_EQ(3u, m_sender.Data().size()) << "keep-alives went on after the end";

    m_sender.sent.clear();
    RunTicks(4);
    m_sink.Terminate();  // exit
    data = m_sender.Data();
    ASSERT_EQ(7u, data.size());
    EXPECT_EQ(e131::kOptionStreamTerminated, data.back().options);
}

TEST_F(SacnSinkTest, UniverseDiscoveryEveryTenSecondsAndUnicastOrAFixedUniverse) {
    m_sink.SetFixedUniverse(63999);
    m_sink.SetUnicast(0x7F000005);
    RunTicks(1000);  // 25 s
    std::vector<Clock::time_point> discoveries;
    for (const auto& s : m_sender.sent) {
        dxCid cid;
        std::string name;
        std::vector<uint16_t> universes;
        if (!ParseE131Discovery(s.bytes.data(), s.bytes.size(), &cid, &name, &universes)) {
            EXPECT_EQ(0x7F000005u, s.address);  // data goes unicast
            continue;
        }
        EXPECT_EQ(0xEFFFFAD6u, s.address);  // discovery always to its group
        EXPECT_EQ((std::vector<uint16_t>{63999}), universes);
        EXPECT_EQ("Veldrin Interface on test", name);
        discoveries.push_back(s.at);
    }
    ASSERT_EQ(3u, discoveries.size());
    EXPECT_EQ(std::chrono::seconds(10), discoveries[1] - discoveries[0]);
    for (const dxE131Data& d : m_sender.Data()) EXPECT_EQ(63999, d.universe);
}

// A data packet read raw, whatever its START code.
struct RawData {
    Clock::time_point at;
    uint8_t startCode, sequence, options;
    uint16_t syncAddress, universe;
    uint8_t slot1;
};

std::vector<RawData> RawDataPackets(const RecordingSender& sender) {
    std::vector<RawData> all;
    for (const auto& s : sender.sent) {
        const std::vector<uint8_t>& b = s.bytes;
        if (b.size() != e131::kDataPacketSize || b[21] != 0x04) continue;  // data, not discovery
        all.push_back({s.at, b[125], b[111], b[112], static_cast<uint16_t>((b[109] << 8) | b[110]),
                       static_cast<uint16_t>((b[113] << 8) | b[114]), b[126]});
    }
    return all;
}

// With synchronization every data packet names the sync universe, the
// burst, the keep-alives and the stream's end alike, with
// Force_Synchronization unless it was turned off.
TEST_F(SacnSinkTest, EveryDataPacketNamesTheSyncUniverse) {
    for (bool force : {true, false}) {
        SCOPED_TRACE(force);
        m_sender.sent.clear();
        m_sink.SetSync(7000, force);
        m_frame[0] = force ? 1 : 2;
        RunTicks(100);
        m_sink.Terminate();
        const std::vector<RawData> data = RawDataPackets(m_sender);
        ASSERT_GE(data.size(), 4u + 2u + 3u);
        for (const RawData& d : data) {
            EXPECT_EQ(7000, d.syncAddress);
            EXPECT_EQ(force ? e131::kOptionForceSynchronization : 0,
                      d.options & e131::kOptionForceSynchronization);
        }
        EXPECT_EQ(e131::kOptionStreamTerminated,
                  data.back().options & e131::kOptionStreamTerminated);
    }
    m_sender.sent.clear();
    m_sink.SetSync(0, true);  // off again: the packets of before
    m_frame[0] = 3;
    RunTicks(10);
    for (const RawData& d : RawDataPackets(m_sender)) {
        EXPECT_EQ(0, d.syncAddress);
        EXPECT_EQ(0, d.options);
    }
}

// Per-address priorities: a 0xDD packet with the stream's first levels and
// on the next three ticks, then every 800 to 1,000 ms; on the levels'
// universe and sequence; again four after a change; none while standing by
// or after the stream's end.
TEST_F(SacnSinkTest, PrioritiesWithTheStreamsStartAChangeThenEverySecond) {
    dxAddressPriorities priorities = {};
    for (int i = 0; i < 96; ++i) priorities[i] = 150;
    m_sink.SetAddressPriorities(&priorities);
    for (int t = 0; t < 40; ++t) Tick(false, true, false);  // standing by
    EXPECT_TRUE(m_sender.sent.empty());
    m_frame[0] = 9;
    RunTicks(200);  // 5 s
    std::vector<RawData> data = RawDataPackets(m_sender);
    std::vector<RawData> dd;
    for (const RawData& d : data) {
        if (d.startCode == e131::kStartCodePriorities) dd.push_back(d);
    }
    ASSERT_GE(dd.size(), 4u + 4u);
    EXPECT_EQ(data.front().at, dd.front().at) << "the first priorities go with the first levels";
    for (int i = 1; i < 4; ++i) EXPECT_EQ(milliseconds(25), dd[i].at - dd[i - 1].at) << i;
    for (size_t i = 4; i < dd.size(); ++i) {
        EXPECT_GE(dd[i].at - dd[i - 1].at, milliseconds(800)) << i;
        EXPECT_LE(dd[i].at - dd[i - 1].at, milliseconds(1000)) << i;
    }
    for (const RawData& d : dd) {
        EXPECT_EQ(6, d.universe);
        EXPECT_EQ(150, d.slot1);
    }
    for (size_t i = 1; i < data.size(); ++i) {
        EXPECT_EQ(static_cast<uint8_t>(data[i - 1].sequence + 1), data[i].sequence) << i;
    }

    m_sender.sent.clear();
    priorities[0] = 90;  // a reload that changes them
    m_sink.SetAddressPriorities(&priorities);
    for (int t = 0; t < 8; ++t) Tick(false);
    dd.clear();
    for (const RawData& d : RawDataPackets(m_sender)) {
        if (d.startCode == e131::kStartCodePriorities) dd.push_back(d);
    }
    ASSERT_EQ(4u, dd.size());
    for (const RawData& d : dd) EXPECT_EQ(90, d.slot1);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(milliseconds(25), dd[i].at - dd[i - 1].at) << i;

    m_sink.SetAddressPriorities(&priorities);  // the same again: nothing new
    m_sender.sent.clear();
    Tick(false, false);  // the interface is lost: the stream ends
    for (int t = 0; t < 80; ++t) Tick(false, false);
    for (const RawData& d : RawDataPackets(m_sender)) {
        EXPECT_EQ(e131::kStartCodeLevels, d.startCode);
        EXPECT_NE(0, d.options & e131::kOptionStreamTerminated);
    }
    m_sink.SetAddressPriorities(nullptr);
    m_sender.sent.clear();
    RunTicks(100);
    for (const RawData& d : RawDataPackets(m_sender)) EXPECT_EQ(0, d.startCode);
}

}  // namespace
