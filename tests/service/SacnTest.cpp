// sACN between two hosts (network namespaces of the test's own, joined by a
// veth pair): the headless bridge on the emulated interface in one, olad
// with its E1.31 plugin (and its Art-Net plugin) as the receiver in the
// other, and tshark's E1.31 dissector judging what went over the wire.
// Needs root.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/CaptureFields.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatedUsb.h"
#include "tests/support/OladPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TwoHosts.h"

namespace {

class SacnTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!TwoHosts::Possible()) GTEST_SKIP() << "needs root, iproute2 and python3";
        m_hosts.reset(new TwoHosts("10.78.0.1/24", "10.78.0.2/24"));
        ASSERT_TRUE(m_hosts->Ok());
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path();
        ASSERT_TRUE(Shell("chmod 755 " + m_dir));
    }
    void TearDown() override {
        m_bridge.reset();
        m_hosts.reset();
    }

    // The bridge in its namespace, sending sACN out of the veth.
    void StartBridge(const std::vector<std::string>& args, const std::string& log) {
        std::string asan = "verify_asan_link_order=0";
        if (const char* existing = getenv("ASAN_OPTIONS")) asan += std::string(":") + existing;
        std::vector<std::string> argv = {"ip",           "netns",
                                         "exec",         m_hosts->BridgeNs(),
                                         VELDRIN_BRIDGE, "--multicast-interface",
                                         "10.78.0.1"};
        argv.insert(argv.end(), args.begin(), args.end());
        m_bridge.reset(new ChildProcess(argv,
                                        {{"DISPLAY", ""},
                                         {"XDG_CONFIG_HOME", m_dir},
                                         {"XDG_RUNTIME_DIR", m_dir},
                                         {"XDG_STATE_HOME", m_dir},
                                         {"LD_PRELOAD", "libumockdev-preload.so.0"},
                                         {"UMOCKDEV_DIR", m_bus.Directory()},
                                         {"ASAN_OPTIONS", asan}},
                                        log));
    }
    void StopBridge() {
        m_bridge->Signal(SIGTERM);
        EXPECT_EQ(0, m_bridge->Wait(5000));
    }

    EmulatedUsbBus m_bus;
    std::unique_ptr<TwoHosts> m_hosts;
    TempDir m_temp{"veldrin-sacn"};
    std::string m_dir;
    std::unique_ptr<ChildProcess> m_bridge;
};

// olad's universes 5 (Art-Net) and 6 (E1.31) hold the interface's frame:
// first with sACN alone, through multicast, then with both protocols.
TEST_F(SacnTest, OladReceivesTheFrameOverE131AndWithBothOverArtNetToo) {
    if (!OladPeer::Possible()) GTEST_SKIP() << "needs olad (package ola)";
    std::vector<uint8_t> dmx(512, 0);
    dmx[0] = 1;
    dmx[256] = 123;  // slot 257
    EmulatedInterface& device = m_bus.Plug();
    device.SetDmx(dmx);

    OladPeer olad(m_hosts->PeerNs(), "10.78.0.2", m_dir + "/ola");
    ASSERT_TRUE(olad.Ok()) << olad.Log();
    ASSERT_TRUE(olad.Patch("E1.31", 0, 6)) << olad.Log();
    ASSERT_TRUE(olad.Patch("Art", 0, 5)) << olad.Log();
    StartBridge({"--protocol", "sacn", "--universe", "05"}, m_dir + "/sacn.log");
    EXPECT_EQ(123, olad.WaitForLevel(6, 256, 123, 15)) << ReadFile(m_dir + "/sacn.log");
    EXPECT_EQ(1, olad.Level(6, 0));
    EXPECT_NE(std::string::npos,
              ReadFile(m_dir + "/sacn.log")
                  .find("sACN: universe 6 to 239.255.0.6 (multicast from 10.78.0.1) port 5568"))
        << ReadFile(m_dir + "/sacn.log");
    StopBridge();

    dmx[256] = 124;
    device.SetDmx(dmx);
    StartBridge({"--protocol", "both", "--address", "nodes", "--universe", "05"},
                m_dir + "/both.log");
    EXPECT_EQ(124, olad.WaitForLevel(6, 256, 124, 15)) << ReadFile(m_dir + "/both.log");
    EXPECT_EQ(124, olad.WaitForLevel(5, 256, 124, 15)) << ReadFile(m_dir + "/both.log");
    EXPECT_EQ(1, olad.Level(5, 0));
    StopBridge();
}

// One captured E1.31 packet, as tshark's dissector reads it.
struct Captured {
    double at;
    std::string destination;
    std::string cid;
    int sequence;
    bool terminated;
};

// What went over the wire, judged by tshark: no malformed packet; the
// burst, then keep-alives 800 to 1,000 ms apart; sequence numbers one by
// one; the same CID after a restart; three terminated packets at each end;
// universe discovery every 10 s.
TEST_F(SacnTest, TsharkFindsNothingMalformedAndTheCadenceOfE131) {
    if (!Shell("command -v tshark")) GTEST_SKIP() << "needs tshark";
    EmulatedInterface& device = m_bus.Plug();
    const std::string pcap = m_dir + "/sacn.pcap";
    // Stopped once both runs are over; the time limit only bounds it.
    ChildProcess capture(
        {"ip", "netns", "exec", m_hosts->PeerNs(), "tshark", "-q", "-i", m_hosts->PeerLink(), "-f",
         "udp port 5568", "-a", "duration:90", "-w", pcap},
        {}, m_dir + "/tshark.log");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // tshark is listening

    // Each run timed from its interface found, however long a loaded
    // machine takes to start it: the first runs past its second discovery
    // (10 s after the first).
    auto found = [this](const std::string& log) {
        for (int i = 0; i < 200; ++i) {
            if (ReadFile(log).find("interface found") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    StartBridge({"--protocol", "sacn", "--universe", "05"}, m_dir + "/first.log");
    ASSERT_TRUE(found(m_dir + "/first.log")) << ReadFile(m_dir + "/first.log");
    const auto firstFound = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::vector<uint8_t> dmx(512, 0);
    dmx[0] = 200;
    device.SetDmx(dmx);  // a burst
    std::this_thread::sleep_until(firstFound + std::chrono::milliseconds(11500));
    StopBridge();
    StartBridge({"--protocol", "sacn", "--universe", "05"}, m_dir + "/second.log");
    ASSERT_TRUE(found(m_dir + "/second.log")) << ReadFile(m_dir + "/second.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    StopBridge();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last packets arrive
    capture.Signal(SIGINT);
    ASSERT_EQ(0, capture.Wait(30000)) << ReadFile(m_dir + "/tshark.log");

    int status = -1;
    const std::string malformed =
        RunCommand({"tshark", "-r", pcap, "--enable-heuristic", "acn", "-o",
                    "acn.heuristic_acn:TRUE", "-o", "acn.dmx_enable:TRUE", "-Y",
                    "_ws.malformed or "
                    "_ws.expert.severity >= warning"},
                   {}, &status);
    EXPECT_EQ("", malformed);
    const auto rows = CaptureFields(
        pcap,
        {"frame.time_relative", "ip.dst", "acn.cid", "acn.dmx.seq_number", "acn.dmx.option_s"},
        &status);
    ASSERT_EQ(0, status);
    std::vector<Captured> data, discovery;
    for (const auto& f : rows) {
        Captured c{std::atof(f[0].c_str()), f[1], f[2],
                   !f[3].empty() ? std::atoi(f[3].c_str()) : -1, f[4] == "1" || f[4] == "True"};
        (c.destination == "239.255.250.214" ? discovery : data).push_back(c);
    }
    ASSERT_GT(data.size(), 15u) << rows.size() << " packets captured";
    for (const Captured& c : data) EXPECT_EQ("239.255.0.6", c.destination);

    // Two runs, split where the first one's terminated packets end.
    size_t firstEnd = 0;
    while (firstEnd < data.size() && !data[firstEnd].terminated) ++firstEnd;
    ASSERT_LE(firstEnd + 3, data.size()) << rows.size() << " packets captured";
    for (size_t i = firstEnd; i < firstEnd + 3; ++i) EXPECT_TRUE(data[i].terminated) << i;
    const std::vector<Captured> first(data.begin(), data.begin() + firstEnd + 3);
    const std::vector<Captured> second(data.begin() + firstEnd + 3, data.end());
    ASSERT_GE(second.size(), 4u);
    EXPECT_EQ(first.front().cid, second.front().cid) << "the CID changed across a restart";
    for (size_t i = second.size() - 3; i < second.size(); ++i) EXPECT_TRUE(second[i].terminated);

    for (const auto* run : {&first, &second}) {
        for (size_t i = 1; i < run->size(); ++i) {
            EXPECT_EQ(((*run)[i - 1].sequence + 1) % 256, (*run)[i].sequence) << i;
            EXPECT_EQ(run->front().cid, (*run)[i].cid);
        }
    }
    // The first run: packets closer than 150 ms to a neighbour are a burst
    // (a change); every other packet is a keep-alive, 800 to 1,000 ms after
    // the packet before it. There was a burst of four.
    auto inBurst = [&](size_t i) {
        return (i + 1 < firstEnd && first[i + 1].at - first[i].at < 0.15) ||
               (i > 0 && first[i].at - first[i - 1].at < 0.15);
    };
    int burst = 0, longestBurst = 0, keepAlives = 0;
    for (size_t i = 1; i < firstEnd; ++i) {
        if (inBurst(i)) {
            longestBurst = std::max(longestBurst, ++burst);
            continue;
        }
        burst = 0;
        ++keepAlives;
        const double gap = first[i].at - first[i - 1].at;
        EXPECT_GE(gap, 0.8) << "at " << first[i].at;
        EXPECT_LE(gap, 1.0) << "at " << first[i].at;
    }
    EXPECT_GE(longestBurst, 4);
    EXPECT_GE(keepAlives, 8);

    // Discovery: at the start of each run, then every 10 s.
    ASSERT_GE(discovery.size(), 3u) << rows.size() << " packets captured";
    EXPECT_NEAR(10.0, discovery[1].at - discovery[0].at, 1.0);
}

}  // namespace
