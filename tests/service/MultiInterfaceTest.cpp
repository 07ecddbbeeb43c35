// Several interfaces in one veldrin-bridge, on real libusb against
// interfaces emulated by umockdev, each with its serial number, bus and port
// path: each section's universe carries only its own interface's levels,
// whatever the plug order, across an unplug and a replug at another port;
// an interface nobody matches is never opened; one that stalls leaves the
// other's cadence whole. Then between two hosts (network namespaces): one
// Art-Net node with an ArtPollReply per interface, olad receiving both
// universes by Art-Net and by E1.31, and one sACN discovery list of both.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/ArtnetArrivals.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatedUsb.h"
#include "tests/support/OladPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TwoHosts.h"
#include "tests/support/UdpReceiver.h"

namespace {

typedef std::chrono::steady_clock Clock;

std::vector<uint8_t> Levels(uint8_t seed) {
    std::vector<uint8_t> values(512);
    for (int i = 0; i < 512; ++i) values[i] = static_cast<uint8_t>(i * 5 + seed);
    return values;
}

// The mean period of the exchanges in [from, to], in ms.
double MeanPeriodMs(const std::vector<Clock::time_point>& times, Clock::time_point from,
                    Clock::time_point to, size_t* count) {
    std::vector<Clock::time_point> in;
    for (const auto& t : times) {
        if (t >= from && t <= to) in.push_back(t);
    }
    *count = in.size();
    if (in.size() < 2) return 0;
    return std::chrono::duration<double, std::milli>(in.back() - in.front()).count() /
           static_cast<double>(in.size() - 1);
}

class MultiInterfaceTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path();
        ASSERT_TRUE(Shell("chmod 755 " + m_dir));
    }
    void TearDown() override {
        m_bridge.reset();
        m_hosts.reset();
    }

    std::map<std::string, std::string> Environment() const {
        std::string asan = "verify_asan_link_order=0";
        if (const char* existing = getenv("ASAN_OPTIONS")) asan += std::string(":") + existing;
        return {{"DISPLAY", ""},
                {"XDG_CONFIG_HOME", m_dir},
                {"XDG_RUNTIME_DIR", m_dir},
                {"XDG_STATE_HOME", m_dir},
                {"LD_PRELOAD", "libumockdev-preload.so.0"},
                {"UMOCKDEV_DIR", m_bus.Directory()},
                {"ASAN_OPTIONS", asan}};
    }

    std::string WriteConfig(const std::string& text) {
        const std::string path = m_dir + "/veldrin-bridge.conf";
        std::ofstream(path) << text;
        return path;
    }

    // `prefix` runs it in a namespace.
    void StartBridge(const std::vector<std::string>& args,
                     const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> argv = prefix;
        argv.push_back(VELDRIN_BRIDGE);
        argv.insert(argv.end(), args.begin(), args.end());
        m_bridge.reset(new ChildProcess(argv, Environment(), m_dir + "/bridge.log"));
        ASSERT_TRUE(m_bridge->Started());
    }
    void StopBridge() {
        m_bridge->Signal(SIGTERM);
        EXPECT_EQ(0, m_bridge->Wait(5000)) << Log();
    }
    std::string Log() const { return ReadFile(m_dir + "/bridge.log"); }

    int Count(const std::string& text) const {
        const std::string log = Log();
        int found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++found;
        }
        return found;
    }
    bool WaitForLog(const std::string& text, int times, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Count(text) < times && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Count(text) >= times;
    }

    std::string RunBridge(const std::vector<std::string>& args, int* status) {
        std::vector<std::string> argv = {VELDRIN_BRIDGE};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv, Environment(), status);
    }

    EmulatedUsbBus m_bus;
    TempDir m_temp{"veldrin-multi"};
    std::string m_dir;
    std::unique_ptr<TwoHosts> m_hosts;
    std::unique_ptr<ChildProcess> m_bridge;
};

const char kTwoSections[] =
    "address=127.0.0.1\n"
    "[interface stage-left]\n"
    "match=serial:A1\n"
    "universe=0:0:1\n"
    "[interface stage-right]\n"
    "match=serial:B2\n"
    "universe=0:1:2\n";

// Each universe carries its own interface's levels only: after plugging in
// the reverse order, and after an unplug and a replug at another port.
TEST_F(MultiInterfaceTest, EachUniverseCarriesItsOwnInterfaceAndTheUnmatchedOneIsLeftAlone) {
    UdpReceiver receiver("127.0.0.1", 6454);
    ASSERT_TRUE(receiver.IsOpen());
    EmulatedInterface& unmatched = m_bus.Plug({"Z9", "1-1"});
    EmulatedInterface& right = m_bus.Plug({"B2", "2-1"});
    EmulatedInterface& left = m_bus.Plug({"A1", "1-3"});
    unmatched.SetDmx(Levels(9));
    right.SetDmx(Levels(2));
    left.SetDmx(Levels(1));
    const std::string config = WriteConfig(kTwoSections);

    // What an admin writes the config from, before the bridge holds them.
    int status = -1;
    const std::string listed = RunBridge({"--list-interfaces", "--config", config}, &status);
    EXPECT_EQ(0, status) << listed;
    EXPECT_NE(std::string::npos, listed.find("serial number: A1\n  port path:     1-3\n  "
                                             "firmware:      12.34\n  section:       "
                                             "[interface stage-left]\n  match=serial:A1\n"))
        << listed;
    EXPECT_NE(std::string::npos, listed.find("section:       (none claims it)\n  match=serial:Z9"))
        << listed;
    const std::string json =
        RunCommand({"sh", "-c",
                    std::string(VELDRIN_BRIDGE) + " --list-interfaces --json --config " + config +
                        " | python3 -c \"import json,sys;d=json.load(sys.stdin);"
                        "print(sorted((i['match'], i['port_path'], i['section']) for i in d))\""},
                   Environment(), &status);
    EXPECT_EQ(
        "[('serial:A1', '1-3', 'stage-left'), ('serial:B2', '2-1', 'stage-right'), "
        "('serial:Z9', '1-1', None)]\n",
        json);
    const int unmatchedOpenedByListing = unmatched.VendorRequests();

    StartBridge({"--config", config});
    ASSERT_TRUE(WaitForLog("interface found", 2, 15000)) << Log();
    CollectArrivals(receiver, 300);  // the bursts
    std::map<int, int> perUniverse;
    for (const ArtnetArrival& a : CollectArrivals(receiver, 2500)) {
        ASSERT_EQ(530u, a.bytes.size());
        const int universe = a.bytes[14] | (a.bytes[15] << 8);
        ++perUniverse[universe];
        ExpectArtDmx(a, static_cast<uint8_t>(universe), universe == 0x01 ? Levels(1) : Levels(2));
    }
    EXPECT_EQ(2u, perUniverse.size());
    EXPECT_GE(perUniverse[0x01], 2);  // keep-alives, about one a second
    EXPECT_GE(perUniverse[0x12], 2);
    EXPECT_EQ(unmatchedOpenedByListing, unmatched.VendorRequests())
        << "the bridge opened the interface no section matches";
    EXPECT_EQ(1, Count("interface serial:Z9 matches no [interface] section; left alone")) << Log();
    EXPECT_EQ(1, Count("[stage-left] interface found, firmware version 12.34")) << Log();

    // --status lists both, as data.
    const std::string state =
        RunCommand({"sh", "-c",
                    std::string(VELDRIN_BRIDGE) +
                        " --status | python3 -c \"import json,sys;d=json.load(sys.stdin);"
                        "print([(i['name'], i['match'], i['universe'], i['connected'], i['nodes'], "
                        "i['levels'][0]) for i in d['interfaces']])\""},
                   {{"XDG_RUNTIME_DIR", m_dir}}, &status);
    EXPECT_EQ(
        "[('stage-left', 'serial:A1', '01', True, [], 1), "
        "('stage-right', 'serial:B2', '12', True, [], 2)]\n",
        state);

    // The right one moves to another port; it keeps its section.
    m_bus.Unplug(1);
    ASSERT_TRUE(WaitForLog("[stage-right] interface lost", 1, 5000)) << Log();
    right.SetDmx(Levels(3));
    m_bus.ReplugAt(1, "1-7");
    ASSERT_TRUE(WaitForLog("[stage-right] interface found", 2, 12000)) << Log();
    CollectArrivals(receiver, 300);
    bool sawRight = false;
    for (const ArtnetArrival& a : CollectArrivals(receiver, 2000)) {
        if (a.bytes[14] != 0x12) continue;
        ExpectArtDmx(a, 0x12, Levels(3));
        sawRight = true;
    }
    EXPECT_TRUE(sawRight) << Log();
    EXPECT_EQ(unmatchedOpenedByListing, unmatched.VendorRequests());

    // Without --config, the claims are the running bridge's, read through
    // its status socket; the interface no section claims comes with a
    // section to paste.
    const std::string running = RunBridge({"--list-interfaces"}, &status);
    EXPECT_EQ(0, status) << running;
    EXPECT_NE(std::string::npos, running.find("section:       [interface stage-left]\n"))
        << running;
    EXPECT_NE(std::string::npos, running.find("section:       [interface stage-right]\n"))
        << running;
    EXPECT_NE(std::string::npos,
              running.find("to paste into the config\n# (choose the names and universes):\n"
                           "[interface Z9]\nmatch=serial:Z9\nuniverse=0:0:1\n"))
        << running;
    EXPECT_EQ(std::string::npos, running.find("\n[interface stage-left]\n")) << running;
    EXPECT_EQ(std::string::npos, running.find("\n[interface A1]\n")) << "claimed: no block";
    StopBridge();
}

// A config without sections, with three interfaces present: the log says
// which one the bridge took and that it leaves the other two alone, once;
// --check-config warns of a section whose match= finds none present.
TEST_F(MultiInterfaceTest, WithoutSectionsTheInterfaceTakenAndThoseLeftAloneAreTold) {
    m_bus.Plug({"A1", "1-1"});
    m_bus.Plug({"B2", "1-2"});
    m_bus.Plug({"C3", "2-1"});
    StartBridge({"--address", "127.0.0.1", "--universe", "0:0:1", "--http", "off"});
    ASSERT_TRUE(WaitForLog("interface found", 1, 10000)) << Log();
    EXPECT_EQ(1, Count("several interfaces present and no [interface] sections: taking the "
                       "first, serial A1, port 1-1; 2 other interfaces are left alone"))
        << Log();
    EXPECT_LT(Log().find("taking the first"), Log().find("interface found")) << Log();
    StopBridge();

    const std::string config = WriteConfig(
        "address=127.0.0.1\n[interface a]\nmatch=serial:B2\nuniverse=0:0:1\n"
        "[interface b]\nmatch=serial:ZZ\nuniverse=0:0:2\n");
    int status = -1;
    const std::string checked = RunBridge({"--check-config", config}, &status);
    EXPECT_EQ(0, status) << checked;
    EXPECT_NE(std::string::npos,
              checked.find("warning: [interface b] match=serial:ZZ matches no interface present "
                           "(present: serial A1, port 1-1; serial B2, port 1-2; serial C3, port "
                           "2-1)"))
        << checked;
    EXPECT_EQ(std::string::npos, checked.find("[interface a] match=")) << checked;
}

// An interface that stops answering costs each of its exchanges the pipe
// time-out; the other keeps 40 exchanges a second on its own clock.
TEST_F(MultiInterfaceTest, AStalledInterfaceLeavesTheOthersCadenceWhole) {
    EmulatedInterface& left = m_bus.Plug({"A1", "1-1"});
    EmulatedInterface& right = m_bus.Plug({"B2", "1-2"});
    StartBridge({"--config", WriteConfig(kTwoSections)});
    ASSERT_TRUE(WaitForLog("interface found", 2, 15000)) << Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    right.SetReply(EmulatedInterface::Reply::Silent);
    const auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const auto to = Clock::now();
    size_t count = 0;
    const double mean = MeanPeriodMs(left.DmxExchangeTimes(), from, to, &count);
    std::printf("the other interface while one stalls: %zu exchanges, mean period %.4f ms\n", count,
                mean);
    EXPECT_NEAR(25.0, mean, 0.025);
    EXPECT_GE(count, 235u);
    EXPECT_TRUE(WaitForLog("[stage-right] interface lost", 1, 5000)) << Log();
    EXPECT_EQ(0, Count("[stage-left] interface lost")) << Log();
    StopBridge();
}

TEST_F(MultiInterfaceTest, SectionsThatClashAreAnErrorThatNamesBoth) {
    const struct {
        const char* config;
        const char* error;
    } cases[] = {
        {"[interface a]\nmatch=serial:X\nuniverse=0:0:1\n[interface b]\nmatch=serial:X\n"
         "universe=0:0:2\n",
         "can only match the same interface (serial:X)"},
        {"[interface a]\nmatch=port:1-1\nuniverse=0:0:1\n[interface b]\nmatch=any\n"
         "universe=0:0:1\n",
         "both send Art-Net universe 0:0:1"},
        {"protocol=sacn\n[interface a]\nuniverse=0:0:1\n[interface b]\nuniverse=0:0:3\n"
         "sacn-universe=2\n",
         "both send sACN universe 2"},
        {"[interface a]\nuniverse=0:0:1\n[interface a]\nuniverse=0:0:2\n", "the same name"},
    };
    for (const auto& c : cases) {
        int status = -1;
        const std::string out = RunBridge({"--config", WriteConfig(c.config)}, &status);
        EXPECT_EQ(2, status) << c.config;
        EXPECT_NE(std::string::npos, out.find(c.error)) << out;
        EXPECT_NE(std::string::npos, out.find("error: [interface a] (")) << out;
        EXPECT_NE(std::string::npos, out.find(") and [interface ")) << out;
    }
}

// Between two hosts: one node with an ArtPollReply per interface (BindIndex
// 1 and 2, each Port-Address), olad with both universes by Art-Net and by
// E1.31, and one sACN discovery list with both universes.
TEST_F(MultiInterfaceTest, OneNodeOneSourceAndOladReceivesBothUniverses) {
    if (!TwoHosts::Possible()) GTEST_SKIP() << "needs root, iproute2 and python3";
    if (!OladPeer::Possible()) GTEST_SKIP() << "needs olad (package ola)";
    if (!Shell("command -v tshark")) GTEST_SKIP() << "needs tshark";
    m_hosts.reset(new TwoHosts("10.79.0.1/24", "10.79.0.2/24"));
    ASSERT_TRUE(m_hosts->Ok());
    const std::string ns = m_hosts->PeerNs();
    m_bus.Plug({"A1", "1-1"}).SetDmx(Levels(1));
    m_bus.Plug({"B2", "1-2"}).SetDmx(Levels(2));

    OladPeer olad(ns, "10.79.0.2", m_dir + "/ola");
    ASSERT_TRUE(olad.Ok()) << olad.Log();
    // Art-Net universes 0:0:1 and 0:0:2 on olad's universes 1 and 2; the
    // same interfaces' sACN universes 11 and 12 on olad's 11 and 12.
    ASSERT_TRUE(olad.Patch("Art", 0, 1));
    ASSERT_TRUE(olad.Patch("Art", 1, 2));
    ASSERT_TRUE(olad.Patch("E1.31", 0, 11));
    ASSERT_TRUE(olad.Patch("E1.31", 1, 12));

    const std::string pcap = m_dir + "/multi.pcap";
    ChildProcess capture({"ip", "netns", "exec", ns, "tshark", "-q", "-i", m_hosts->PeerLink(),
                          "-f", "udp port 6454 or udp port 5568", "-a", "duration:20", "-w", pcap},
                         {}, m_dir + "/tshark.log");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // tshark is listening

    const std::string config = WriteConfig(
        "address=nodes\nprotocol=both\nmulticast-interface=10.79.0.1\n"
        "[interface left]\nmatch=serial:A1\nuniverse=0:0:1\nsacn-universe=11\n"
        "[interface right]\nmatch=serial:B2\nuniverse=0:0:2\nsacn-universe=12\n");
    StartBridge({"--config", config}, {"ip", "netns", "exec", m_hosts->BridgeNs()});
    ASSERT_TRUE(WaitForLog("interface found", 2, 15000)) << Log();
    // A controller's poll, unicast to the bridge: the replies go to its port 6454.
    EXPECT_TRUE(Shell("ip netns exec " + ns +
                      " /usr/bin/python3 -c \"import socket;s=socket.socket(socket.AF_INET,"
                      "socket.SOCK_DGRAM);s.sendto(b'Art-Net\\\\x00\\\\x00\\\\x20\\\\x00\\\\x0e"
                      "\\\\x00\\\\x00',('10.79.0.1',6454))\""));

    // Slot 2 is 5 + seed.
    EXPECT_EQ(6, olad.WaitForLevel(1, 1, 6, 15)) << Log() << olad.Log();
    EXPECT_EQ(7, olad.WaitForLevel(2, 1, 7, 15)) << Log();
    EXPECT_EQ(6, olad.WaitForLevel(11, 1, 6, 15)) << Log();
    EXPECT_EQ(7, olad.WaitForLevel(12, 1, 7, 15)) << Log();
    ASSERT_EQ(0, capture.Wait(30000)) << ReadFile(m_dir + "/tshark.log");
    StopBridge();

    int status = -1;
    // Our replies: one per interface, told apart by BindIndex.
    const std::string replies =
        RunCommand({"tshark", "-r", pcap, "-Y", "artnet.poll_reply and ip.src == 10.79.0.1", "-T",
                    "fields", "-e", "artnet.poll_reply.bind_index", "-e",
                    "artnet.poll_reply.netswitch", "-e", "artnet.poll_reply.subswitch", "-e",
                    "artnet.poll_reply.swin_1_universe", "-E", "separator=,"},
                   {}, &status);
    std::set<std::string> distinct;
    std::istringstream lines(replies);
    for (std::string line; std::getline(lines, line);) distinct.insert(line);
    EXPECT_EQ((std::set<std::string>{"0x01,0x00,0x00,1", "0x02,0x00,0x00,2"}), distinct) << replies;
    const std::string malformed =
        RunCommand({"tshark", "-r", pcap, "-Y",
                    "artnet and (_ws.malformed or _ws.expert.severity >= warning)"},
                   {}, &status);
    EXPECT_EQ("", malformed);

    // One discovery list with both sACN universes, from one CID. (The very
    // first may list one: the engines start their streams a tick or two
    // apart. The list goes every 10 s; the last one holds both.)
    const std::string discovery =
        RunCommand({"tshark", "-r", pcap, "-Y", "ip.dst == 239.255.250.214", "-T", "fields", "-e",
                    "udp.payload"},
                   {}, &status);
    std::istringstream packets(discovery);
    std::string hex;
    for (std::string line; std::getline(packets, line);) hex = line;
    ASSERT_FALSE(hex.empty()) << discovery;
    std::vector<int> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    ASSERT_EQ(124u, bytes.size()) << hex;  // root, framing and discovery layers, two universes
    EXPECT_EQ(11, (bytes[120] << 8) | bytes[121]);
    EXPECT_EQ(12, (bytes[122] << 8) | bytes[123]);
    const std::string cids = RunCommand(
        {"sh", "-c",
         "tshark -r " + pcap +
             " --enable-heuristic acn -o acn.heuristic_acn:TRUE -o acn.dmx_enable:TRUE -Y "
             "acn.dmx.universe -T fields -e acn.cid -e acn.dmx.universe | sort -u"},
        {}, &status);
    std::istringstream cidLines(cids);
    std::set<std::string> sources, universes;
    for (std::string line; std::getline(cidLines, line);) {
        sources.insert(line.substr(0, line.find('\t')));
        universes.insert(line.substr(line.find('\t') + 1));
    }
    EXPECT_EQ(1u, sources.size()) << cids;
    EXPECT_EQ((std::set<std::string>{"11", "12"}), universes) << cids;
}

}  // namespace
