// Art-Net 4 discovery between two hosts: two network namespaces of the
// test's own, joined by a veth pair. The headless bridge with the nodes
// choice runs in one, on the emulated interface; a small Art-Net node
// (node_peer.py) runs in the other. Needs root, for the namespaces.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatedUsb.h"
#include "tests/support/TempDir.h"
#include "tests/support/TwoHosts.h"

namespace {

class NodesDiscoveryTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!TwoHosts::Possible()) GTEST_SKIP() << "needs root, iproute2 and python3";
        m_hosts.reset(new TwoHosts(m_bridgeAddress, m_peerAddress));
        ASSERT_TRUE(m_hosts->Ok());
        m_bridgeNs = m_hosts->BridgeNs();
        m_nodeNs = m_hosts->PeerNs();
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path();
    }
    void TearDown() override {
        m_bridge.reset();
        m_peer.reset();
        m_hosts.reset();
    }

    // The bridge with the nodes choice on universe 05, in its namespace, on
    // the emulated interface; its output goes to `log`.
    void StartBridge(const std::string& log) {
        std::string asan = "verify_asan_link_order=0";
        if (const char* existing = getenv("ASAN_OPTIONS")) asan += std::string(":") + existing;
        // VELDRIN_BRIDGE_UNDER_TEST runs these tests on another build, for
        // figures to compare.
        const char* other = getenv("VELDRIN_BRIDGE_UNDER_TEST");
        m_bridge.reset(new ChildProcess(
            {"ip", "netns", "exec", m_bridgeNs, other != nullptr ? other : VELDRIN_BRIDGE,
             "--address", "nodes", "--universe", "05"},
            {{"DISPLAY", ""},
             {"XDG_CONFIG_HOME", m_dir},
             {"XDG_RUNTIME_DIR", m_dir},
             {"LD_PRELOAD", "libumockdev-preload.so.0"},
             {"UMOCKDEV_DIR", m_bus.Directory()},
             {"ASAN_OPTIONS", asan}},
            log));
    }

    std::string m_bridgeAddress = "10.77.0.1/24", m_peerAddress = "10.77.0.2/24";
    EmulatedUsbBus m_bus;
    std::unique_ptr<TwoHosts> m_hosts;
    TempDir m_temp{"veldrin-nodes"};
    std::string m_bridgeNs, m_nodeNs, m_dir;
    std::unique_ptr<ChildProcess> m_bridge, m_peer;
};

TEST_F(NodesDiscoveryTest, BridgeFindsTheNodeByPollingAndSendsItTheFramesUnicast) {
    std::vector<uint8_t> dmx(512, 0);
    dmx[256] = 123;  // slot 257
    m_bus.Plug().SetDmx(dmx);

    // Older nodes broadcast their reply, Art-Net 4 nodes unicast it: both work.
    for (const char* mode : {"broadcast", "unicast"}) {
        SCOPED_TRACE(mode);
        const std::string record = m_dir + "/" + mode + ".json";
        const std::string log = m_dir + "/" + mode + ".log";
        m_peer.reset(new ChildProcess(
            {"ip", "netns", "exec", m_nodeNs, "/usr/bin/python3", VELDRIN_NODE_PEER, "8", "05",
             mode, record, "10.77.0.2", "10.77.0.255"},
            {}));
        StartBridge(log);
        ASSERT_EQ(0, m_peer->Wait(20000)) << ReadFile(log);
        m_bridge->Signal(SIGTERM);
        EXPECT_EQ(0, m_bridge->Wait(5000)) << ReadFile(log);

        const std::string seen = ReadFile(record);
        const std::string bridgeLog = ReadFile(log);
        // The node received the device's frames, from the bridge's address.
        EXPECT_NE(std::string::npos,
                  seen.find("{\"source\": \"10.77.0.1\", \"universe\": 5, \"size\": 530, "
                            "\"slot257\": 123"))
            << seen << "\n"
            << bridgeLog;
        // The node's own poll got our reply, unicast, field by field.
        EXPECT_NE(std::string::npos, seen.find("\"ip\": \"10.77.0.1\", \"port\": 6454, \"net\": 0, "
                                               "\"sub\": 0, \"short\": \"Veldrin Interface\""))
            << seen;
        EXPECT_NE(std::string::npos, seen.find("\"long\": \"Veldrin Interface on ")) << seen;
        EXPECT_NE(std::string::npos, seen.find("\"ports\": 1, \"type\": 64, \"good_input\": 128, "
                                               "\"sw_in\": 5, \"source\": \"10.77.0.1\""))
            << seen;
        EXPECT_NE(std::string::npos, seen.find("Interface connected")) << seen;
        EXPECT_NE(std::string::npos,
                  bridgeLog.find("node 10.77.0.2 (test node) wants universe 0:0:5; sending to it"))
            << bridgeLog;
    }
}

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Numbers that follow `key` in a JSON text, in order.
std::vector<double> NumbersAfter(const std::string& text, const std::string& key) {
    std::vector<double> values;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        values.push_back(std::stod(text.substr(at + key.size())));
    }
    return values;
}

TEST_F(NodesDiscoveryTest, FloodAtPort6454LeavesTheCadenceAlone) {
    std::vector<uint8_t> dmx(512, 0);
    dmx[256] = 123;
    m_bus.Plug().SetDmx(dmx);
    const std::string record = m_dir + "/flood.json";
    const std::string log = m_dir + "/flood.log";
    // 12 s, with 5000 datagrams a second from second 1 to 11, 1000 of them
    // ArtPolls from about as many addresses.
    m_peer.reset(new ChildProcess(
        {"ip", "netns", "exec", m_nodeNs, "/usr/bin/python3", VELDRIN_NODE_PEER, "12", "05",
         "unicast", record, "10.77.0.2", "10.77.0.255", "5000", "10.77.0.1"},
        {}));
    StartBridge(log);
    // The bridge's CPU during the flood, for the record (a figure, not a
    // bound: timing goals belong to the benchmark).
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpuBefore = CpuSeconds(m_bridge->Pid());
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const double cpuDuring = (CpuSeconds(m_bridge->Pid()) - cpuBefore) / 8.0 * 100.0;
    RecordProperty("bridge_cpu_percent_during_flood", std::to_string(cpuDuring));
    std::printf("bridge CPU during the flood: %.2f %%\n", cpuDuring);

    ASSERT_EQ(0, m_peer->Wait(30000));
    EXPECT_TRUE(m_bridge->Running()) << ReadFile(log);
    m_bridge->Signal(SIGTERM);
    EXPECT_EQ(0, m_bridge->Wait(5000)) << ReadFile(log);

    const std::string seen = ReadFile(record);
    ASSERT_GE(NumbersAfter(seen, "\"flood_sent\": ").at(0), 10000) << "the flood did not happen";
    ASSERT_GE(NumbersAfter(seen, "\"flood_polls\": ").at(0), 2000) << seen.substr(0, 300);
    size_t answers = 0;
    for (size_t at = seen.find("\"short\": \"Veldrin"); at != std::string::npos;
         at = seen.find("\"short\": \"Veldrin", at + 1)) {
        ++answers;
    }
    // One poll in ten came from the node itself, about a hundred a second:
    // it gets one answer a second, no more (the others came from addresses
    // off the bridge's network, and get none).
    EXPECT_GE(answers, 5u) << "polls unanswered";
    EXPECT_LE(answers, 13u) << "more than one answer a second to one poller";

    // Keep-alives every 41 ticks (1.025 s) all through the flood: none lost.
    std::vector<double> during;
    for (double at : NumbersAfter(seen, "\"at\": ")) {
        if (at >= 2.0 && at <= 11.0) during.push_back(at);
    }
    ASSERT_GE(during.size(), 7u) << seen.substr(0, 2000);
    for (size_t i = 1; i < during.size(); ++i) {
        EXPECT_LT(during[i] - during[i - 1], 1.6)
            << "a keep-alive went missing at " << during[i - 1];
        EXPECT_GT(during[i] - during[i - 1], 0.5) << "keep-alives closer than their schedule";
    }
}

// The same with a real Art-Net peer: olad, with only its Art-Net plugin, run
// as its own user (it refuses root) in the node's namespace. What olad calls
// an input port (it receives Art-Net) appears in its reply as an output port.
TEST_F(NodesDiscoveryTest, OladIsFoundAndReceivesTheFramesOnItsUniverse) {
    if (!Shell("command -v olad") || !Shell("id olad")) GTEST_SKIP() << "needs olad (package ola)";
    const std::string config = m_dir + "/ola";
    ASSERT_TRUE(Shell("chmod 755 " + m_dir + " && mkdir -p " + config));
    const char* others[] = {"dummy",  "e131",       "espnet",  "ftdidmx", "gpio",
                            "karate", "kinet",      "milinst", "opendmx", "openpixelcontrol",
                            "osc",    "pathport",   "renard",  "sandnet", "shownet",
                            "spi",    "stageprofi", "uartdmx", "usbdmx",  "usbserial"};
    for (const char* plugin : others) {
        std::ofstream(config + "/ola-" + plugin + ".conf") << "enabled = false\n";
    }
    std::ofstream(config + "/ola-artnet.conf")
        << "enabled = true\nip = 10.77.0.2\nnet = 0\nsubnet = 0\nshort_name = olad node\n"
           "long_name = olad under test\nalways_broadcast = false\n"
           "use_limited_broadcast = false\nuse_loopback = false\n";
    ASSERT_TRUE(Shell("chown -R olad " + config));

    std::vector<uint8_t> dmx(512, 0);
    dmx[0] = 1;
    dmx[256] = 123;  // slot 257
    m_bus.Plug().SetDmx(dmx);

    std::unique_ptr<ChildProcess> olad(
        new ChildProcess({"ip", "netns", "exec", m_nodeNs, "runuser", "-u", "olad", "--", "olad",
                          "-c", config, "--no-register-with-dns-sd"},
                         {}, m_dir + "/olad.log"));
    olad->StopWith(SIGTERM);  // runuser passes it on; SIGKILL would orphan olad
    // olad's Art-Net device is device 1; its input port 0 on universe 5
    // listens to Port-Address 5 (Net 0, Sub-Net 0).
    bool patched = false;
    for (int i = 0; i < 50 && !patched; ++i) {
        patched = Shell("ip netns exec " + m_nodeNs + " ola_patch -d 1 -p 0 -i -u 5");
        if (!patched) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(patched) << ReadFile(m_dir + "/olad.log");

    const std::string log = m_dir + "/bridge.log";
    StartBridge(log);

    // olad's universe 5, read through its web interface in its namespace.
    const std::string fetch = "ip netns exec " + m_nodeNs +
                              " /usr/bin/python3 -c \"import json,urllib.request;"
                              "d=json.load(urllib.request.urlopen("
                              "'http://127.0.0.1:9090/get_dmx?u=5'))['dmx'];"
                              "print(d[0] if d else -1, d[256] if len(d)>256 else -1)\"";
    std::string seen;
    for (int i = 0; i < 100; ++i) {
        seen = RunCommand({"sh", "-c", fetch}, {});
        if (seen == "1 123\n") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ("1 123\n", seen) << ReadFile(log) << ReadFile(m_dir + "/olad.log");
    EXPECT_NE(std::string::npos,
              ReadFile(log).find("node 10.77.0.2 (olad node) wants universe 0:0:5; sending to it"))
        << ReadFile(log);

    m_bridge->Signal(SIGTERM);
    EXPECT_EQ(0, m_bridge->Wait(5000));
    // runuser passes SIGTERM on to olad, waits for it, then ends by the same
    // signal; nothing of olad's may be left in the namespace.
    olad->Signal(SIGTERM);
    olad->Wait(10000);
    EXPECT_FALSE(olad->Running());
    EXPECT_EQ("", RunCommand({"ip", "netns", "pids", m_nodeNs}, {}));
}

// While a port held by another program at start is freed, the bridge keeps
// trying; it takes the port within one retry, 5 s, of its being freed.
TEST_F(NodesDiscoveryTest, APortHeldAtStartIsBoundSoonAfterItIsFreed) {
    m_bus.Plug();
    const std::string held = m_dir + "/holder.log";
    ChildProcess holder({"ip", "netns", "exec", m_bridgeNs, "/usr/bin/python3", "-c",
                         "import socket,time\n"
                         "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                         "s.bind(('0.0.0.0',6454))\n"
                         "print('held',flush=True)\n"
                         "time.sleep(3)"},
                        {}, held);
    for (int i = 0; i < 100 && ReadFile(held).find("held") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(std::string::npos, ReadFile(held).find("held")) << ReadFile(held);
    const std::string log = m_dir + "/bridge.log";
    StartBridge(log);
    ASSERT_EQ(0, holder.Wait(10000));
    const auto freed = std::chrono::steady_clock::now();
    while (ReadFile(log).find("Art-Net port 6454 bound") == std::string::npos &&
           std::chrono::steady_clock::now() - freed < std::chrono::seconds(12)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - freed).count();
    std::printf("port bound %.2f s after it was freed\n", seconds);
    EXPECT_LE(seconds, 10.0) << ReadFile(log);
    EXPECT_NE(std::string::npos, ReadFile(log).find("Art-Net port 6454 in use")) << ReadFile(log);
    EXPECT_TRUE(m_bridge->Running());
}

// What the bridge put on the wire, as the hostile side captured it.
struct CapturedFrame {
    double at;  // seconds, monotonic clock
    std::string destination;
    int port;
    int opCode;
    int slot257;  // ArtDmx only
};

struct Capture {
    double start = 0;
    std::map<std::string, long> sent;
    std::vector<CapturedFrame> frames;
};

Capture ReadCapture(const std::string& path) {
    Capture c;
    std::istringstream lines(ReadFile(path));
    std::string kind;
    while (lines >> kind) {
        if (kind == "t0") {
            lines >> c.start;
        } else if (kind == "sent") {
            std::string what;
            lines >> what;
            lines >> c.sent[what];
        } else if (kind == "frame") {
            CapturedFrame f;
            lines >> f.at >> f.destination >> f.port >> f.opCode >> f.slot257;
            c.frames.push_back(f);
        }
    }
    return c;
}

double Seconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// A host of 10.77.0.0/16 that a node can be: not the network's own address,
// not its broadcast address, nothing outside it.
bool IsHostOfTheNetwork(const std::string& address) {
    unsigned a, b, c, d;
    if (std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return false;
    if (a != 10 || b != 77) return false;
    return !(c == 0 && d == 0) && !(c == 255 && d == 255);
}

// The network of the reproduction, as a test: the bridge and the
// hostile host share a /16; the bridge's side does no reverse-path
// filtering, so forged sources reach it, and routes everything else through
// the hostile side, so a send to any address would show on the wire; the
// hostile side answers ARP for a block of 4,096 forged addresses.
class HostileNetworkTest : public NodesDiscoveryTest {
  protected:
    HostileNetworkTest() {
        m_bridgeAddress = "10.77.0.1/16";
        m_peerAddress = "10.77.0.2/16";
    }
    void SetUp() override {
        NodesDiscoveryTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(
            m_hosts->InBridgeNs("sysctl -qw net.ipv4.conf.all.rp_filter=0 "
                                "net.ipv4.conf.default.rp_filter=0 net.ipv4.conf." +
                                m_hosts->BridgeLink() + ".rp_filter=0"));
        ASSERT_TRUE(Shell("ip -n " + m_bridgeNs + " route add default via 10.77.0.2"));
        ASSERT_TRUE(Shell("ip -n " + m_nodeNs + " route add local 10.77.16.0/20 dev lo"));
    }
};

TEST_F(HostileNetworkTest, ForgedRepliesPollFloodsAndHostileNamesChangeNothing) {
    EmulatedInterface& device = m_bus.Plug();
    std::vector<uint8_t> dmx(512, 0);
    dmx[256] = 1;
    device.SetDmx(dmx);
    const std::string log = m_dir + "/bridge.log";
    const std::string out = m_dir + "/capture.txt";
    StartBridge(log);
    // The hostile host is another machine in truth; here it shares the
    // cores, so it runs at a lower priority than the bridge it attacks.
    ChildProcess hostile({"ip", "netns", "exec", m_nodeNs, "nice", "-n", "10", "/usr/bin/python3",
                          VELDRIN_HOSTILE_NETWORK, m_hosts->PeerLink(), m_hosts->BridgeMac(),
                          "10.77.0.1", "10.77.0.2", "05", out},
                         {}, m_dir + "/hostile.log");
    // New levels during the flood and the polls: each must come as a burst.
    const auto started = std::chrono::steady_clock::now();
    const std::vector<uint8_t> levels = {10, 20, 30, 40, 50};
    for (size_t i = 0; i < levels.size(); ++i) {
        std::this_thread::sleep_until(started + std::chrono::seconds(7 + 2 * i));
        dmx[256] = levels[i];
        device.SetDmx(dmx);
    }
    ASSERT_EQ(0, hostile.Wait(40000)) << ReadFile(m_dir + "/hostile.log");
    EXPECT_TRUE(m_bridge->Running());
    m_bridge->Signal(SIGTERM);
    EXPECT_EQ(0, m_bridge->Wait(5000));

    const Capture c = ReadCapture(out);
    const std::string bridgeLog = ReadFile(log);
    ASSERT_GT(c.start, 0) << ReadFile(m_dir + "/hostile.log");
    ASSERT_GE(c.sent.at("flood"), 25000) << "the flood did not happen";
    ASSERT_GE(c.sent.at("polls_one"), 1200);

    // The USB cycle: at least 36 exchanges in every second, no gap over
    // 100 ms, from the first second to the end of the attack.
    std::vector<double> exchanges;
    for (auto t : device.DmxExchangeTimes()) {
        const double at = Seconds(t) - c.start;
        if (at >= 1.0 && at <= 17.0) exchanges.push_back(at);
    }
    ASSERT_FALSE(exchanges.empty());
    int fewest = 1000;
    for (int second = 1; second < 17; ++second) {
        const int n =
            static_cast<int>(std::count_if(exchanges.begin(), exchanges.end(), [&](double t) {
                return t >= second && t < second + 1;
            }));
        fewest = std::min(fewest, n);
        EXPECT_GE(n, 36) << "exchanges in second " << second;
    }
    double longestGap = 0;
    for (size_t i = 1; i < exchanges.size(); ++i) {
        longestGap = std::max(longestGap, exchanges[i] - exchanges[i - 1]);
    }
    EXPECT_LE(longestGap, 0.100);

    // The real node: found before the attack, then every keep-alive and
    // every burst.
    std::vector<CapturedFrame> toNode;
    std::set<std::string> dmxDestinations;
    for (const CapturedFrame& f : c.frames) {
        if (f.opCode != 0x5000) continue;
        dmxDestinations.insert(f.destination);
        if (f.destination == "10.77.0.2") toNode.push_back(f);
    }
    ASSERT_FALSE(toNode.empty()) << bridgeLog;
    EXPECT_LT(toNode.front().at - c.start, 5.0) << "the real node was not found before the attack";
    double longestSilence = 0;
    for (size_t i = 1; i < toNode.size(); ++i) {
        if (toNode[i].at - c.start < 5.0) continue;
        longestSilence = std::max(longestSilence, toNode[i].at - toNode[i - 1].at);
    }
    EXPECT_LE(longestSilence, 1.6) << "a keep-alive went missing";
    for (uint8_t level : levels) {
        std::vector<double> burst;
        for (const CapturedFrame& f : toNode) {
            if (f.slot257 == level) burst.push_back(f.at);
        }
        ASSERT_GE(burst.size(), 4u) << "no burst for level " << int(level);
        EXPECT_LE(burst[3] - burst[0], 0.25) << "burst for level " << int(level) << " spread out";
    }

    // ArtDmx went to the node table's capacity at most, plus the real node;
    // nothing at all went to an address outside the network or to a special
    // one, but our polls to the network's broadcast address.
    EXPECT_LE(dmxDestinations.size(), 64u + 1u);
    size_t replies = 0;
    std::map<std::string, std::vector<double>> repliesTo;
    std::vector<double> allReplies;
    double closestReplies = 1e9;
    std::set<std::string> wrongDestinations;
    for (const CapturedFrame& f : c.frames) {
        const bool allowed = f.opCode == 0x2000 ? f.destination == "10.77.255.255"
                                                : IsHostOfTheNetwork(f.destination);
        if (!allowed)
            wrongDestinations.insert(f.destination + " (op " + std::to_string(f.opCode) + ")");
        if (f.opCode != 0x2100) continue;
        ++replies;
        repliesTo[f.destination].push_back(f.at);
        allReplies.push_back(f.at);
    }

    EXPECT_TRUE(wrongDestinations.empty())
        << wrongDestinations.size() << " wrong destinations, such as "
        << *wrongDestinations.begin();

    // Poll replies: one a second to a poller, fifty a second in all. (The
    // capture's clock sees them a little later than they left; 20 ms of
    // that is allowed for in the window.)
    for (const auto& poller : repliesTo) {
        for (size_t i = 1; i < poller.second.size(); ++i) {
            closestReplies = std::min(closestReplies, poller.second[i] - poller.second[i - 1]);
        }
    }
    EXPECT_GE(closestReplies, 0.98) << "two replies to one poller within a second";
    size_t mostInASecond = 0;
    for (size_t i = 0; i < allReplies.size(); ++i) {
        const size_t n =
            static_cast<size_t>(std::count_if(allReplies.begin() + i, allReplies.end(),
                                              [&](double t) { return t < allReplies[i] + 0.98; }));
        mostInASecond = std::max(mostInASecond, n);
    }
    EXPECT_LE(mostInASecond, 50u);
    const size_t toOnePoller = repliesTo["10.77.20.20"].size();
    EXPECT_GE(toOnePoller, 2u);
    EXPECT_LE(toOnePoller, 4u);  // 3 s of polls

    // Hostile names: no escape byte, no line of their own; and the log
    // stays short.
    EXPECT_EQ(std::string::npos, bridgeLog.find('\x1b'));
    EXPECT_EQ(std::string::npos, bridgeLog.find("\nFAKE"));
    EXPECT_NE(std::string::npos, bridgeLog.find("(x?FAKE line)")) << bridgeLog;
    EXPECT_NE(std::string::npos, bridgeLog.find("node table full (64 nodes")) << bridgeLog;
    const size_t logLines =
        static_cast<size_t>(std::count(bridgeLog.begin(), bridgeLog.end(), '\n'));
    EXPECT_LE(logLines, 60u) << bridgeLog;

    std::printf(
        "under attack: fewest USB exchanges in a second %d, longest gap %.0f ms; longest "
        "keep-alive gap to the real node %.2f s; ArtDmx destinations %zu; poll replies %zu, to "
        "the one poller %zu, at most %zu in a second, closest two to one poller %.3f s apart; "
        "wrong destinations %zu; log lines %zu\n",
        fewest, longestGap * 1000, longestSilence, dmxDestinations.size(), replies, toOnePoller,
        mostInASecond, closestReplies, wrongDestinations.size(), logLines);
    RecordProperty("fewest_exchanges_in_a_second", fewest);
    RecordProperty("artdmx_destinations", static_cast<int>(dmxDestinations.size()));
    RecordProperty("replies_to_one_poller", static_cast<int>(toOnePoller));
}

}  // namespace
