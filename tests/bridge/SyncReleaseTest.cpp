// One moment for the whole bridge: engines that tell of their ticks, one
// release per tick once all have told or at the deadline, late data with a
// release of its own, and nothing without data. Each case waits for the
// release it judges (a loaded machine may be slow), never for a fixed time.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "bridge/SyncOutput.h"
#include "bridge/SyncRelease.h"
#include "sacn/E131Packet.h"
#include "tests/support/ScriptedSockets.h"

namespace {

typedef dxSyncRelease::Clock Clock;
using std::chrono::milliseconds;

class SyncReleaseTest : public testing::Test {
  protected:
    struct Released {
        Clock::time_point at;
        dxTickSends sends;
    };

    void MakeRelease(size_t engines, milliseconds period, milliseconds deadline) {
        m_release.reset(new dxSyncRelease(
            engines, Clock::now(), period,
            [this](const dxTickSends& sends) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_released.push_back({Clock::now(), sends});
                m_changed.notify_all();
            },
            deadline));
        m_release->SetOn(true);
    }
    // Waits up to 10 s for `count` releases in all.
    bool WaitForReleases(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_released.size() >= count; });
    }
    std::vector<Released> TakeReleased() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_released;
    }
    // The tick under way, a little after its start.
    uint64_t TickNow() const { return m_release->TickOf(Clock::now()); }

    static dxTickSends Multicast() {
        dxTickSends s;
        s.sacnMulticast = true;
        return s;
    }
    static dxTickSends ArtDmxTo(uint32_t address) {
        dxTickSends s;
        s.artdmxTo.push_back(address);
        return s;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Released> m_released;
    std::unique_ptr<dxSyncRelease> m_release;
};

// Every engine told of the tick: one release at once with all their data,
// long before the deadline.
TEST_F(SyncReleaseTest, OnceEveryEngineHasToldOneReleaseWithAllTheirData) {
    MakeRelease(3, milliseconds(1000), milliseconds(900));
    std::this_thread::sleep_for(milliseconds(600));  // well inside a tick
    const uint64_t tick = TickNow() + 1;
    std::this_thread::sleep_until(m_release->DueOf(tick) + milliseconds(10));
    m_release->Report(0, tick, Multicast());
    m_release->Report(1, tick, ArtDmxTo(0x0A000002));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EXPECT_TRUE(m_released.empty()) << "released before every engine had told";
    }
    const auto lastTold = Clock::now();
    m_release->Report(2, tick, ArtDmxTo(0x0A000002));
    ASSERT_TRUE(WaitForReleases(1));
    const std::vector<Released> released = TakeReleased();
    ASSERT_EQ(1u, released.size());
    EXPECT_LT(released[0].at, m_release->DueOf(tick) + milliseconds(900))
        << "waited for the deadline";
    EXPECT_GE(released[0].at, lastTold);
    EXPECT_TRUE(released[0].sends.sacnMulticast);
    EXPECT_EQ(std::vector<uint32_t>{0x0A000002}, released[0].sends.artdmxTo);
    EXPECT_EQ(0u, m_release->DeadlineReleases());
}

// An engine that never tells (a stalled interface) holds the others back
// only until the deadline, tick after tick; when its data comes at last it
// is released at once, by a release of its own.
TEST_F(SyncReleaseTest, AStalledEngineHoldsNobodyPastTheDeadlineAndItsLateDataGoesAlone) {
    const milliseconds period(100), deadline(20);
    MakeRelease(2, period, deadline);
    std::this_thread::sleep_for(milliseconds(150));
    const uint64_t first = TickNow() + 1;
    for (uint64_t tick = first; tick < first + 3; ++tick) {
        std::this_thread::sleep_until(m_release->DueOf(tick) + milliseconds(2));
        m_release->Report(0, tick, Multicast());
        ASSERT_TRUE(WaitForReleases(tick - first + 1));
        const Released last = TakeReleased().back();
        EXPECT_GE(last.at, m_release->DueOf(tick) + deadline) << "released before the deadline";
        EXPECT_TRUE(last.sends.sacnMulticast);
        EXPECT_TRUE(last.sends.artdmxTo.empty());
    }
    EXPECT_GE(m_release->DeadlineReleases(), 3u);
    // The stalled engine's data of the first tick, long after its release.
    m_release->Report(1, first, ArtDmxTo(0x0A0000FF));
    ASSERT_TRUE(WaitForReleases(4));
    const Released late = TakeReleased()[3];
    EXPECT_EQ(std::vector<uint32_t>{0x0A0000FF}, late.sends.artdmxTo);
    EXPECT_FALSE(late.sends.sacnMulticast);
}

// Ticks without data release nothing; off, nothing is released at all.
TEST_F(SyncReleaseTest, NoDataNoReleaseAndNothingWhileOff) {
    MakeRelease(1, milliseconds(20), milliseconds(5));
    const uint64_t first = TickNow() + 1;
    for (uint64_t tick = first; tick < first + 10; ++tick) {
        std::this_thread::sleep_until(m_release->DueOf(tick) + milliseconds(1));
        m_release->Report(0, tick, dxTickSends());
    }
    m_release->SetOn(false);
    m_release->Report(0, first + 10, Multicast());
    m_release->SetOn(true);
    const uint64_t tick = TickNow() + 1;
    std::this_thread::sleep_until(m_release->DueOf(tick) + milliseconds(1));
    m_release->Report(0, tick, ArtDmxTo(1));
    ASSERT_TRUE(WaitForReleases(1));
    const std::vector<Released> released = TakeReleased();
    ASSERT_EQ(1u, released.size()) << "released without data, or while off";
    EXPECT_FALSE(released[0].sends.sacnMulticast);
}

TEST(SyncOutputTest, ArtSyncGoesToTheBroadcastOfEachNetworkArtDmxWentTo) {
    dxIpv4Network lan;
    lan.address = 0x0A000001;  // 10.0.0.1/24
    lan.netmask = 0xFFFFFF00;
    lan.hasBroadcast = true;
    dxIpv4Network stage = lan;
    stage.address = 0x02000001;  // 2.0.0.1/8
    stage.netmask = 0xFF000000;
    dxIpv4Network loopback;
    loopback.address = 0x7F000001;
    loopback.netmask = 0xFF000000;
    const std::vector<dxIpv4Network> networks = {loopback, lan, stage};
    const struct {
        std::vector<uint32_t> artdmxTo;
        std::vector<uint32_t> artsyncTo;
    } cases[] = {
        {{0x0A000007, 0x0A000008}, {0x0A0000FF}},              // two nodes: their broadcast once
        {{0x0A000007, 0x02000005}, {0x0A0000FF, 0x02FFFFFF}},  // a node on each network
        {{0x0A0000FF}, {0x0A0000FF}},                          // a directed broadcast
        {{0xFFFFFFFF}, {0xFFFFFFFF}},                          // the limited broadcast
        {{0x7F000001}, {0x7F000001}},                          // loopback: no broadcast there
        {{0xC0A80105}, {0xC0A80105}},                          // a host off-link
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.artsyncTo, dxSyncOutput::ArtSyncTargets(c.artdmxTo, networks))
            << c.artdmxTo.front();
    }
}

// The sync packets a released tick sends, on scripted sockets: E1.31's to
// the sync universe's group and to each unicast destination that had data,
// with one sequence; ArtSync where its ArtDmx went; none for what had no
// data, none while off, and a socket that cannot be had changes nothing.
TEST(SyncOutputTest, SyncPacketsWhereTheTicksDataWent) {
    ScriptedSockets sockets;
    dxSyncOutput output(sockets, 16454);
    dxSyncOutput::Settings settings;
    settings.sacnSync = 7000;
    settings.artsync = true;
    settings.cid[0] = 0x42;
    std::string error;
    ASSERT_TRUE(output.Configure(settings, &error)) << error;

    dxTickSends sends;
    sends.sacnMulticast = true;
    sends.sacnUnicast = {0x0A000005};
    sends.artdmxTo = {0x7F000001};
    output.Release(sends);
    output.Release(sends);
    ASSERT_EQ(6u, sockets.sent.size());
    std::vector<uint32_t> syncTo;
    for (const auto& s : sockets.sent) {
        dxCid cid;
        uint8_t sequence = 0;
        uint16_t address = 0;
        if (ParseE131Sync(s.bytes.data(), s.bytes.size(), &cid, &sequence, &address)) {
            EXPECT_EQ(5568, s.port);
            EXPECT_EQ(7000, address);
            EXPECT_EQ(0x42, cid[0]);
            EXPECT_EQ(syncTo.size() < 2 ? 0 : 1, sequence) << "one sequence a release";
            syncTo.push_back(s.address);
        } else {
            EXPECT_EQ(14u, s.bytes.size()) << "ArtSync";
            EXPECT_EQ(16454, s.port);
            EXPECT_EQ(0x7F000001u, s.address);
        }
    }
    EXPECT_EQ((std::vector<uint32_t>{0x0A000005, 0xEFFF1B58, 0x0A000005, 0xEFFF1B58}), syncTo);
    EXPECT_EQ(4u, output.SyncsSent());
    EXPECT_EQ(2u, output.ArtSyncsSent());

    sockets.sent.clear();
    dxTickSends artdmxOnly;
    artdmxOnly.artdmxTo = {0x7F000001};
    output.Release(artdmxOnly);
    ASSERT_EQ(1u, sockets.sent.size()) << "no E1.31 sync without sACN data";
    EXPECT_EQ(14u, sockets.sent[0].bytes.size());

    sockets.failMulticastSender = true;  // a new multicast interface whose socket cannot be had
    dxSyncOutput::Settings moved = settings;
    moved.multicast.multicastInterface = 0x0A000001;
    EXPECT_FALSE(output.Configure(moved, &error));
    EXPECT_NE(std::string::npos, error.find("the sACN sync socket cannot be had")) << error;
    sockets.sent.clear();
    output.Release(sends);
    EXPECT_EQ(3u, sockets.sent.size()) << "a refused configuration changed the output";

    ASSERT_TRUE(output.Configure(dxSyncOutput::Settings(), &error));
    sockets.sent.clear();
    output.Release(sends);
    EXPECT_TRUE(sockets.sent.empty()) << "sent while off";
}

}  // namespace
