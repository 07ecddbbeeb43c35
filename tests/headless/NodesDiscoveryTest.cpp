// Art-Net 4 discovery between two hosts: two network namespaces of the
// test's own, joined by a veth pair. The headless bridge with the nodes
// choice runs in one, on the emulated interface; a small Art-Net node
// (node_peer.py) runs in the other. Needs root, for the namespaces.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatedUsb.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

bool Shell(const std::string& command) {
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class NodesDiscoveryTest : public testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0 || !Shell("command -v ip") || !Shell("test -x /usr/bin/python3")) {
            GTEST_SKIP() << "needs root, iproute2 and python3";
        }
        const std::string id = std::to_string(getpid() % 100000);
        m_bridgeNs = "vdx-bridge-" + id;
        m_nodeNs = "vdx-node-" + id;
        const std::string a = "vdxa" + id, b = "vdxb" + id;
        ASSERT_TRUE(Shell("ip netns add " + m_bridgeNs));
        ASSERT_TRUE(Shell("ip netns add " + m_nodeNs));
        ASSERT_TRUE(Shell("ip link add " + a + " type veth peer name " + b));
        ASSERT_TRUE(Shell("ip link set " + a + " netns " + m_bridgeNs));
        ASSERT_TRUE(Shell("ip link set " + b + " netns " + m_nodeNs));
        ASSERT_TRUE(Shell("ip -n " + m_bridgeNs + " addr add 10.77.0.1/24 brd + dev " + a));
        ASSERT_TRUE(Shell("ip -n " + m_nodeNs + " addr add 10.77.0.2/24 brd + dev " + b));
        for (const std::string& ns : {m_bridgeNs, m_nodeNs}) {
            ASSERT_TRUE(Shell("ip -n " + ns + " link set lo up"));
        }
        ASSERT_TRUE(Shell("ip -n " + m_bridgeNs + " link set " + a + " up"));
        ASSERT_TRUE(Shell("ip -n " + m_nodeNs + " link set " + b + " up"));
        char dir[] = "/tmp/veldrin-nodes.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        m_dir = dir;
    }
    void TearDown() override {
        m_bridge.reset();
        m_peer.reset();
        if (!m_bridgeNs.empty()) Shell("ip netns del " + m_bridgeNs);
        if (!m_nodeNs.empty()) Shell("ip netns del " + m_nodeNs);
        if (!m_dir.empty()) Shell("rm -rf " + m_dir);
    }

    // The bridge with the nodes choice on universe 05, in its namespace, on
    // the emulated interface; its output goes to `log`.
    void StartBridge(const std::string& log) {
        std::string asan = "verify_asan_link_order=0";
        if (const char* existing = getenv("ASAN_OPTIONS")) asan += std::string(":") + existing;
        m_bridge.reset(new ChildProcess({"ip", "netns", "exec", m_bridgeNs, VELDRIN_BRIDGE,
                                         "--address", "nodes", "--universe", "05"},
                                        {{"DISPLAY", ""},
                                         {"XDG_CONFIG_HOME", m_dir},
                                         {"LD_PRELOAD", "libumockdev-preload.so.0"},
                                         {"UMOCKDEV_DIR", m_bus.Directory()},
                                         {"ASAN_OPTIONS", asan}},
                                        log));
    }

    EmulatedUsbBus m_bus;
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
                  bridgeLog.find("node 10.77.0.2 (test node) wants universe 05; sending to it"))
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
    // One poll in ten came from the node itself: those answers come back here.
    const double polls = NumbersAfter(seen, "\"flood_polls\": ").at(0);
    EXPECT_GE(answers, static_cast<size_t>(polls / 10 * 0.9)) << "polls unanswered";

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
              ReadFile(log).find("node 10.77.0.2 (olad node) wants universe 05; sending to it"))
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

}  // namespace
