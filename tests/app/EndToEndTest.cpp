// The whole program: the real executable on a private X server, talking real
// libusb to an interface emulated by umockdev (the program runs under the
// preload library and finds the emulated device), and sending real Art-Net to
// a receiver on 127.0.0.1:6454. Timing is checked as counts and spacing with
// room for a busy machine, not as tight bounds.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/ArtnetArrivals.h"
#include "tests/support/Cadence.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatedUsb.h"
#include "tests/support/UdpReceiver.h"
#include "tests/support/Xvfb.h"

namespace {

typedef std::chrono::steady_clock Clock;
typedef ArtnetArrival Arrival;

std::vector<uint8_t> Frame(uint8_t seed) {
    std::vector<uint8_t> values(512);
    for (int i = 0; i < 512; ++i) values[i] = static_cast<uint8_t>(i + seed);
    return values;
}

class EndToEndTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_xvfb.IsRunning());
        ASSERT_TRUE(m_receiver.IsOpen());
        char dir[] = "/tmp/veldrin-e2e.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        m_configHome = dir;
    }
    void TearDown() override {
        m_program.reset();
        const std::string cleanup = "rm -rf " + m_configHome;
        if (system(cleanup.c_str()) != 0) ADD_FAILURE() << "cleanup failed";
    }

    void Start() {
        std::string asan = "verify_asan_link_order=0";
        if (const char* existing = getenv("ASAN_OPTIONS")) asan += std::string(":") + existing;
        m_program.reset(
            new ChildProcess({VELDRIN_PROGRAM}, {{"DISPLAY", m_xvfb.Display()},
                                                 {"XDG_CONFIG_HOME", m_configHome},
                                                 {"LD_PRELOAD", "libumockdev-preload.so.0"},
                                                 {"UMOCKDEV_DIR", m_bus.Directory()},
                                                 {"ASAN_OPTIONS", asan}}));
        ASSERT_TRUE(m_program->Started());
    }

    std::vector<Arrival> Collect(int ms) { return CollectArrivals(m_receiver, ms); }
    bool WaitForPacket(int ms, Arrival* first) { return WaitForArrival(m_receiver, ms, first); }

    // Starts the program on an interface showing Frame(seed) and waits until
    // its first burst is over.
    void StartPastTheFirstBurst(EmulatedInterface& device, uint8_t seed) {
        device.SetDmx(Frame(seed));
        Start();
        Arrival first;
        ASSERT_TRUE(WaitForPacket(20000, &first)) << "no Art-Net from the program";
        Collect(300);
    }

    static void ExpectPacket(const Arrival& a, uint8_t universe, const std::vector<uint8_t>& dmx) {
        ExpectArtDmx(a, universe, dmx);
    }

    void EndWithEscape() {
        const std::string window = FindWindow(m_xvfb.Display(), "Veldrin Interface", 15000);
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(SendKey(m_xvfb.Display(), window, "Escape"));
        EXPECT_EQ(255, m_program->Wait(10000));
    }

    EmulatedUsbBus m_bus;
    Xvfb m_xvfb;
    UdpReceiver m_receiver{"127.0.0.1", 6454};
    std::string m_configHome;
    std::unique_ptr<ChildProcess> m_program;
};

TEST_F(EndToEndTest, FrameAtStartUpIsABurstOfFourThenKeepAlives) {
    EmulatedInterface& device = m_bus.Plug();
    device.SetDmx(Frame(3));
    Start();

    Arrival first;
    ASSERT_TRUE(WaitForPacket(20000, &first)) << "no Art-Net from the program";
    std::vector<Arrival> packets = {first};
    const auto rest = Collect(3500);
    packets.insert(packets.end(), rest.begin(), rest.end());

    for (const Arrival& p : packets) ExpectPacket(p, 0xFF, Frame(3));
    ASSERT_GE(packets.size(), 6u);
    // The burst: four packets on consecutive ticks, far closer together than
    // the keep-alive after them.
    const double burst = Seconds(packets[3].at - packets[0].at);
    const double keepAlive = Seconds(packets[4].at - packets[3].at);
    EXPECT_LT(burst, 0.5);
    EXPECT_GT(keepAlive, 0.6);
    EXPECT_LT(keepAlive, 2.5);
    // Then about one packet a second: in 3.5 s, 2 to 4 keep-alives.
    EXPECT_GE(packets.size(), 4u + 2u);
    EXPECT_LE(packets.size(), 4u + 4u);
    EXPECT_GT(device.VendorRequests(), 1);  // started in connect and once more after
}

TEST_F(EndToEndTest, ChangeOnTheDeviceArrivesAsANewBurst) {
    EmulatedInterface& device = m_bus.Plug();
    ASSERT_NO_FATAL_FAILURE(StartPastTheFirstBurst(device, 1));

    device.SetDmx(Frame(9));
    const auto packets = Collect(600);
    ASSERT_GE(packets.size(), 4u);
    for (size_t i = 0; i < 4; ++i) ExpectPacket(packets[i], 0xFF, Frame(9));
    EXPECT_LT(Seconds(packets[3].at - packets[0].at), 0.5);
}

TEST_F(EndToEndTest, UnplugStopsThePacketsAndReplugResumesWithoutABurst) {
    EmulatedInterface& device = m_bus.Plug();
    ASSERT_NO_FATAL_FAILURE(StartPastTheFirstBurst(device, 5));

    m_bus.Unplug(0);
    Collect(300);  // a packet already on its way may still arrive
    EXPECT_TRUE(Collect(2500).empty()) << "packets while the interface is unplugged";

    m_bus.Replug(0);
    // The next attempt comes within the 5 s retry rhythm.
    Arrival resumed;
    ASSERT_TRUE(WaitForPacket(12000, &resumed)) << "no packets after replugging";
    ExpectPacket(resumed, 0xFF, Frame(5));
    // Unchanged frame: a keep-alive, not a burst of four.
    EXPECT_TRUE(Collect(500).empty());
}

TEST_F(EndToEndTest, SettingsSurviveARestart) {
    std::ofstream(m_configHome + "/VeldrinInterface.conf")
        << "SendAddress=127.0.0.1\nSendUniverse=05\n";
    EmulatedInterface& device = m_bus.Plug();
    device.SetDmx(Frame(2));
    Start();
    Arrival first;
    ASSERT_TRUE(WaitForPacket(20000, &first));
    ExpectPacket(first, 0x05, Frame(2));
    EndWithEscape();

    std::stringstream stored;
    stored << std::ifstream(m_configHome + "/VeldrinInterface.conf").rdbuf();
    EXPECT_NE(std::string::npos, stored.str().find("SendUniverse=05")) << stored.str();
    EXPECT_NE(std::string::npos, stored.str().find("SendAddress=127.0.0.1")) << stored.str();

    Collect(200);
    Start();
    ASSERT_TRUE(WaitForPacket(20000, &first));
    ExpectPacket(first, 0x05, Frame(2));
    EndWithEscape();
}

// The cycle keeps its 25 ms over a long stretch: the mean time between the
// exchanges that reached the interface, over 20 s, is recorded (the
// benchmark reports it too). The bound here is ten times the 0.1 % target,
// for a busy machine; a cycle that hangs on a GUI timer drifts by 3 % and
// more.
TEST_F(EndToEndTest, TheMeanExchangePeriodStaysAt25Ms) {
    EmulatedInterface& device = m_bus.Plug();
    ASSERT_NO_FATAL_FAILURE(StartPastTheFirstBurst(device, 4));

    const Clock::time_point from = Clock::now();
    while (Clock::now() - from < std::chrono::seconds(20)) Collect(500);
    const dxCadence cadence = MeasureCadence(device.DmxExchangeTimes(), from, Clock::now());

    RecordProperty("exchanges", static_cast<int>(cadence.exchanges));
    RecordProperty("mean_exchange_period_us", static_cast<int>(cadence.meanPeriodMs * 1000));
    std::printf("dialog: %zu exchanges in 20 s, mean period %.4f ms, drift %+.3f %%\n",
                cadence.exchanges, cadence.meanPeriodMs, cadence.DriftPercent(25.0));
    EXPECT_GE(cadence.exchanges, 780u);
    EXPECT_NEAR(25.0, cadence.meanPeriodMs, 0.25);
}

}  // namespace
