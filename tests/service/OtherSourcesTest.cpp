// Who else is on the universe, on segments of hosts of the test's own
// (network namespaces joined by a software switch), each bridge on an
// emulated interface of its own, judged on the wire by tshark:
// - the show: desk A's backup owns slots 1-96 by per-address priority, a
//   house-light panel owns 97-512; the primary is killed and the backup
//   takes over, and a receiver that reads 0xDD shows both;
// - a rival host on the universe is listed, warned of once and forgotten;
// - a lone backup started ten times beside a running primary sends nothing;
// - two backups of five primaries at once: when the primaries end (SIGTERM
//   or SIGKILL), the lower address of each pair sends.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "artnet/ArtDmxPacket.h"
#include "sacn/E131Packet.h"
#include "tests/support/BridgeProcess.h"
#include "tests/support/CaptureFields.h"
#include "tests/support/EmulatedUsb.h"
#include "tests/support/PcapUdp.h"
#include "tests/support/Segment.h"
#include "tests/support/SyncReceiver.h"
#include "tests/support/TempDir.h"
#include "tests/support/TwoHosts.h"

namespace {

typedef std::chrono::steady_clock Clock;

// Under the sanitizers every bridge costs several times its CPU: fewer run
// at once there, and they start further apart, so that two cores keep up
// with the time-outs the decisions rest on.
#ifdef VELDRIN_UNDER_SANITIZERS
const int kLoneBackups = 3;
const int kTrios = 2;
const int kStartEveryMs = 500;
#else
const int kLoneBackups = 10;
const int kTrios = 5;
const int kStartEveryMs = 130;
#endif

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double Epoch() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string hex;
    for (uint8_t b : bytes) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", b);
        hex += two;
    }
    return hex;
}

// A Python program that sends each packet to `to` ("('239.255.0.6',
// 5568)") every 0.1 s for `seconds`.
std::string Sender(const std::vector<std::vector<uint8_t>>& packets, const std::string& to,
                   int seconds) {
    std::string script =
        "import socket, time\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)\n"
        "ps = [";
    for (const auto& p : packets) script += "bytes.fromhex('" + Hex(p) + "'), ";
    script += "]\nend = time.time() + " + std::to_string(seconds) +
              "\n"
              "while time.time() < end:\n"
              "    for p in ps: s.sendto(p, " +
              to +
              ")\n"
              "    time.sleep(0.1)\n";
    return script;
}

std::vector<uint8_t> SacnPacket(uint8_t cidByte, const std::string& name, uint16_t universe,
                                uint8_t startCode, const std::array<uint8_t, 512>& slots) {
    dxE131Data data;
    data.cid[0] = cidByte;
    data.sourceName = name;
    data.universe = universe;
    data.startCode = startCode;
    data.slots = slots;
    return BuildE131Data(data);
}

// A DMX packet that reached a capture: when, from which host, for which
// universe (Art-Net's Port-Address, or sACN's universe).
struct Dmx {
    double at;
    std::string source;
    int universe;
};

std::vector<Dmx> DmxIn(const std::string& pcap, bool artnet) {
    std::vector<Dmx> all;
    for (const auto& f : CaptureFields(
             pcap, {"frame.time_epoch", "ip.src", "artnet.header.opcode", "artnet.output.universe",
                    "acn.dmx.universe", "acn.dmx.option_s", "acn.dmx.start_code"})) {
        if (f[1].empty()) continue;
        if (artnet) {
            if (f[2].empty() || std::strtol(f[2].c_str(), nullptr, 0) != 0x5000) continue;
            all.push_back({std::atof(f[0].c_str()), f[1],
                           static_cast<int>(std::strtol(f[3].c_str(), nullptr, 0))});
        } else {
            // Levels only: not the three packets that end a stream.
            if (f[4].empty() || f[5] == "1" || f[5] == "True") continue;
            if (!f[6].empty() && std::strtol(f[6].c_str(), nullptr, 0) != 0) continue;
            all.push_back({std::atof(f[0].c_str()), f[1], std::atoi(f[4].c_str())});
        }
    }
    return all;
}

// A segment of hosts, each with its own emulated bus, and the bridges run
// on them.
class SourcesSegment {
  public:
    SourcesSegment(const std::vector<std::string>& addresses, const std::string& dir)
        : m_dir(dir), m_segment(new Segment(Cidrs(addresses))), m_addresses(addresses) {
        for (size_t i = 0; i < addresses.size(); ++i) {
            m_buses.emplace_back(new EmulatedUsbBus);
            m_bridges.emplace_back();
            m_runs.push_back(0);
        }
    }
    ~SourcesSegment() {
        for (auto& b : m_bridges) b.reset();
        m_segment.reset();
    }
    bool Ok() const { return m_segment->Ok(); }
    const std::string& Ns(size_t i) const { return m_segment->Ns(i); }
    const std::string& Address(size_t i) const { return m_addresses.at(i); }
    EmulatedInterface& Plug(size_t i, uint8_t slot1) {
        EmulatedInterface& device = m_buses[i]->Plug();
        std::vector<uint8_t> dmx(512, 0);
        dmx[0] = slot1;
        dmx[99] = 55;
        device.SetDmx(dmx);
        return device;
    }
    BridgeHost Host(size_t i) const {
        return {m_segment->Ns(i), m_dir + "/host" + std::to_string(i), m_buses[i]->Directory()};
    }
    void Start(size_t i, const std::vector<std::string>& arguments) {
        ++m_runs[i];
        m_bridges[i] = StartBridgeOn(Host(i), VELDRIN_BRIDGE, arguments, Log(i));
    }
    ChildProcess& Bridge(size_t i) { return *m_bridges.at(i); }
    std::string Log(size_t i) const {
        return m_dir + "/bridge" + std::to_string(i) + "-" + std::to_string(m_runs[i]) + ".log";
    }
    std::string Status(size_t i) const { return BridgeStatusOn(Host(i), VELDRIN_BRIDGE); }
    // Whether host `i`'s --status holds `text` within `seconds`: a loaded
    // machine may keep a bridge from answering a first ask. The last answer
    // in `status`.
    bool StatusSays(size_t i, const std::string& text, double seconds, std::string* status) const {
        const Clock::time_point start = Clock::now();
        do {
            *status = Status(i);
            if (status->find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (Seconds(start) < seconds);
        return false;
    }
    bool WaitForLog(size_t i, const std::string& text, double seconds) const {
        const Clock::time_point start = Clock::now();
        while (ReadFile(Log(i)).find(text) == std::string::npos) {
            if (Seconds(start) > seconds) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // tshark on host `i`, DMX's ports, into `pcap`; `wait`: until it listens.
    std::unique_ptr<ChildProcess> Capture(size_t i, const std::string& pcap,
                                          bool wait = true) const {
        std::unique_ptr<ChildProcess> c(new ChildProcess(
            {"ip", "netns", "exec", Ns(i), "tshark", "-q", "-i", "eth0", "-f",
             "udp port 6454 or udp port 5568", "-F", "pcap", "-a", "duration:120", "-w", pcap},
            {}, m_dir + "/tshark-" + std::to_string(i) + ".log"));
        if (wait) std::this_thread::sleep_for(std::chrono::seconds(2));
        return c;
    }

  private:
    static std::vector<std::string> Cidrs(const std::vector<std::string>& addresses) {
        std::vector<std::string> cidrs;
        for (const std::string& a : addresses) cidrs.push_back(a + "/24");
        return cidrs;
    }

    std::string m_dir;
    std::unique_ptr<Segment> m_segment;
    std::vector<std::string> m_addresses;
    std::vector<std::unique_ptr<EmulatedUsbBus>> m_buses;
    std::vector<std::unique_ptr<ChildProcess>> m_bridges;
    std::vector<int> m_runs;
};

class OtherSourcesTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!TwoHosts::Possible()) GTEST_SKIP() << "needs root, iproute2 and python3";
        if (!Shell("command -v tshark")) GTEST_SKIP() << "needs tshark";
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path();
    }
    // Arguments of a bridge on universe 0:0:5 by `protocol`: Art-Net to the
    // nodes, or sACN multicast; no page.
    static std::vector<std::string> Arguments(bool artnet, const std::string& universe = "05") {
        std::vector<std::string> a = {"--universe", universe, "--http", "off"};
        if (artnet) {
            a.insert(a.end(), {"--address", "nodes"});
        } else {
            a.insert(a.end(), {"--protocol", "sacn"});
        }
        return a;
    }
    std::string WriteConfig(const std::string& name, const std::string& text) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    void Python(const SourcesSegment& segment, size_t host, const std::string& script,
                std::unique_ptr<ChildProcess>* process) {
        process->reset(new ChildProcess(
            {"ip", "netns", "exec", segment.Ns(host), "/usr/bin/python3", "-c", script}, {}));
    }

    TempDir m_temp{"veldrin-sources"};
    std::string m_dir;
};

// The show: desk A on a primary and a backup with the same config, slots
// 1-96 at per-address priority 150; a house-light panel sends levels and
// 0xDD for 97-512 at priority 100. The panel never keeps the backup quiet:
// when the primary is killed the backup sends within its time-out and a
// second, and a receiver that reads 0xDD shows slots 1-96 from the backup
// and 97-512 from the panel. Throughout, the backup's interface is read 40
// times a second with no gap over 60 ms.
TEST_F(OtherSourcesTest, TheBackupTakesOverBesideAPanelThatOwnsOtherSlots) {
    SourcesSegment segment({"10.81.0.1", "10.81.0.2", "10.81.0.3", "10.81.0.4"}, m_dir);
    ASSERT_TRUE(segment.Ok());
    const std::string config = WriteConfig("desk-a.conf",
                                           "protocol=sacn\n"
                                           "universe=0:0:5\n"
                                           "http=off\n"
                                           "address-priority=1-96:150\n");
    const std::string backupConfig =
        WriteConfig("desk-a-backup.conf", ReadFile(config) + "role=backup\nbackup-timeout=2.5\n");
    const std::string pcap = m_dir + "/show.pcap";
    std::unique_ptr<ChildProcess> capture = segment.Capture(2, pcap);
    segment.Plug(0, 11);
    EmulatedInterface& backupDevice = segment.Plug(1, 11);
    segment.Start(0, {"--config", config});
    ASSERT_TRUE(segment.WaitForLog(0, "interface found", 10)) << ReadFile(segment.Log(0));
    std::array<uint8_t, 512> levels = {}, priorities = {};
    levels.fill(77);
    for (size_t slot = 96; slot < 512; ++slot) priorities[slot] = 100;
    std::unique_ptr<ChildProcess> panel;
    Python(segment, 3,
           Sender({SacnPacket(0x44, "House panel", 6, e131::kStartCodeLevels, levels),
                   SacnPacket(0x44, "House panel", 6, e131::kStartCodePriorities, priorities)},
                  "('239.255.0.6', 5568)", 30),
           &panel);
    const Clock::time_point backupStarted = Clock::now();
    segment.Start(1, {"--config", backupConfig});
    ASSERT_TRUE(segment.WaitForLog(1, "backup: standing by while the primary is heard", 10))
        << ReadFile(segment.Log(1));
    std::this_thread::sleep_for(std::chrono::seconds(5));

    // Standing by, its primary named, the panel another source.
    std::string status;
    EXPECT_TRUE(segment.StatusSays(1, "standing by \u2014 primary 10.81.0.1 ", 10, &status))
        << status;
    EXPECT_TRUE(segment.StatusSays(1,
                                   "\"name\": \"House panel\", \"priority\": 100, \"slots\": "
                                   "\"97-512:100\", \"role\": \"other\", \"outcome\": \"no overlap",
                                   10, &status))
        << status;
    EXPECT_EQ(std::string::npos, ReadFile(segment.Log(1)).find("sending (takeover"))
        << ReadFile(segment.Log(1));

    const double killed = Epoch();
    segment.Bridge(0).Signal(SIGKILL);
    segment.Bridge(0).Wait(5000);
    ASSERT_TRUE(segment.WaitForLog(1, ": sending (takeover 1)", 8)) << ReadFile(segment.Log(1));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const Clock::time_point backupEnds = Clock::now();
    const double shown = Epoch();
    segment.Bridge(1).Signal(SIGTERM);
    EXPECT_EQ(0, segment.Bridge(1).Wait(5000));
    capture->Signal(SIGINT);
    capture->Wait(10000);

    // On the wire: the backup's first levels within the time-out and a
    // second of the primary's last.
    double primaryLast = 0, backupFirst = 0;
    for (const Dmx& d : DmxIn(pcap, false)) {
        if (d.source == "10.81.0.1" && d.at <= killed + 0.1) primaryLast = d.at;
        if (d.source == "10.81.0.2" && backupFirst == 0) backupFirst = d.at;
    }
    ASSERT_GT(primaryLast, 0);
    ASSERT_GT(backupFirst, 0) << ReadFile(segment.Log(1));
    std::printf("the backup's first packet %.2f s after the primary's last\n",
                backupFirst - primaryLast);
    EXPECT_GE(backupFirst, killed) << "not beside the live primary";
    EXPECT_LE(backupFirst - primaryLast, 2.5 + 1.0);

    // A receiver that reads 0xDD: 1-96 from the backup, 97-512 the panel's.
    SyncReceiver receiver;
    double lastAt = 0;
    for (const CapturedDatagram& d : ReadPcapUdp(pcap)) {
        if (d.destinationPort != 5568 || d.at > shown) continue;
        receiver.Feed(d.at, d.payload.data(), d.payload.size());
        lastAt = d.at;
    }
    const SyncReceiver::Levels merged = receiver.Merged(6, lastAt);
    EXPECT_EQ(11, merged[0]) << "slot 1, the backup's";
    EXPECT_EQ(77, merged[99]) << "slot 100, the panel's (the backup's is 55)";
    EXPECT_EQ(77, merged[511]) << "slot 512, the panel's";

    // Its interface read whole throughout.
    const auto times = backupDevice.DmxExchangeTimes();
    double longestGap = 0;
    size_t exchanges = 0;
    const Clock::time_point from = backupStarted + std::chrono::seconds(1);
    for (size_t k = 1; k < times.size(); ++k) {
        if (times[k - 1] < from || times[k] > backupEnds) continue;
        ++exchanges;
        longestGap = std::max(
            longestGap, std::chrono::duration<double, std::milli>(times[k] - times[k - 1]).count());
    }
    const double span = std::chrono::duration<double>(backupEnds - from).count();
    std::printf("backup: %zu exchanges in %.1f s, longest gap %.1f ms\n", exchanges, span,
                longestGap);
#ifndef VELDRIN_UNDER_SANITIZERS
    EXPECT_GE(static_cast<double>(exchanges), 40 * span - 3);
    EXPECT_LE(longestGap, 60.0);
#endif
}

// A rival host sends the whole universe at the bridge's own priority for
// 8 s. The primary (every interface keeps the table, backup or not) lists
// it in --status with its address and a merge outcome within 3 s, warns of
// it once in the log, and lets go of it within 5 s (sACN) or 12 s (Art-Net)
// of its going quiet. With sACN, its page on a phone shows the conflict on
// the first screen.
TEST_F(OtherSourcesTest, ARivalOnTheUniverseIsListedWarnedOfAndForgotten) {
    for (bool artnet : {true, false}) {
        SCOPED_TRACE(artnet ? "Art-Net" : "sACN");
        SourcesSegment segment({"10.81.1.1", "10.81.1.3"}, m_dir + (artnet ? "/artnet" : "/sacn"));
        ASSERT_TRUE(segment.Ok());
        segment.Plug(0, 100);
        std::vector<std::string> arguments = Arguments(artnet);
        if (!artnet) arguments[3] = "127.0.0.1:8454";  // --http, on the host's own loopback
        segment.Start(0, arguments);
        ASSERT_TRUE(segment.WaitForLog(0, "interface found", 10)) << ReadFile(segment.Log(0));
        std::vector<uint8_t> packet;
        std::string to;
        if (artnet) {
            std::vector<unsigned char> levels(512, 200);
            ArtDmxPacket artdmx;
            ASSERT_TRUE(BuildArtDmxPacket(0x05, levels.data(), 512, 0, &artdmx));
            packet.assign(artdmx.bytes, artdmx.bytes + artdmx.size);
            to = "('10.81.1.255', 6454)";
        } else {
            std::array<uint8_t, 512> levels;
            levels.fill(200);
            packet = SacnPacket(0x42, "Rival desk", 6, e131::kStartCodeLevels, levels);
            to = "('239.255.0.6', 5568)";
        }
        const std::string listed = "\"address\": \"10.81.1.3\"";
        const std::string outcome = artnet ? "nodes merge the two" : "receivers merge or flicker";
        const Clock::time_point began = Clock::now();
        {
            std::unique_ptr<ChildProcess> rival;
            Python(segment, 1, Sender({packet}, to, 8), &rival);
            std::string status;
            while (Seconds(began) < 5) {
                status = segment.Status(0);
                if (status.find(listed) != std::string::npos) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            const double listedAfter = Seconds(began);
            std::printf("rival listed %.2f s after it began\n", listedAfter);
            EXPECT_LE(listedAfter, 3.0) << status;
            EXPECT_NE(std::string::npos, status.find(outcome)) << status;
            EXPECT_NE(std::string::npos, status.find("\"role\": \"other\"")) << status;
            if (!artnet) {
                EXPECT_NE(std::string::npos, status.find("\"name\": \"Rival desk\"")) << status;
            }
            if (!artnet && Shell("command -v chromedriver")) {
                const std::string shot = m_dir + "/phone-rival.png";
                const std::string row = "document.querySelector('.row-sources')";
                int status = -1;
                const std::string out = RunCommand(
                    {"ip", "netns", "exec", segment.Ns(0), "nice", "-n", "10", "python3",
                     VELDRIN_PAGE_DRIVER, "http://127.0.0.1:8454/", "size", "390", "844", "until",
                     row +
                         ".textContent.includes(\"sACN 10.81.1.3 'Rival desk' (other): "
                         "receivers merge or flicker\") && " +
                         row + ".getBoundingClientRect().bottom <= window.innerHeight",
                     "true", "15", "shot", shot},
                    {}, &status);
                EXPECT_EQ(0, status) << "the conflict on a phone's first screen\n" << out;
                KeepShot(shot);
            }
            if (Shell("command -v tmux")) {
                // The monitor, attached to it at 80 x 24.
                const std::string server = "veldrin-sources-" + std::to_string(getpid());
                ASSERT_TRUE(Shell("tmux -L " + server +
                                  " new-session -d -x 80 -y 24 'XDG_RUNTIME_DIR=" +
                                  segment.Host(0).folder + " TERM=xterm ip netns exec " +
                                  segment.Ns(0) + " " + VELDRIN_BRIDGE + " --monitor'"));
                const std::string expected =
                    artnet ? "1 other source; ! 10.81.1.3: nodes merge the two"
                           : "1 other source; ! 10.81.1.3 Rival desk: receivers merge or";
                std::string screen;
                for (int i = 0; i < 50 && screen.find(expected) == std::string::npos; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    screen = RunCommand({"tmux", "-L", server, "capture-pane", "-p"}, {});
                }
                Shell("tmux -L " + server + " kill-server");
                EXPECT_NE(std::string::npos, screen.find(expected)) << screen;
            }
            ASSERT_EQ(0, rival->Wait(15000)) << "the rival sends for 8 s";
        }
        const Clock::time_point quiet = Clock::now();
        std::string status = segment.Status(0);
        while (status.find(listed) != std::string::npos && Seconds(quiet) < 15) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            status = segment.Status(0);
        }
        const double goneAfter = Seconds(quiet);
        std::printf("rival gone from the table %.2f s after it went quiet\n", goneAfter);
        EXPECT_LE(goneAfter, artnet ? 12.0 : 5.0) << status;
        const std::string log = ReadFile(segment.Log(0));
        EXPECT_EQ(1, Count(log, "warning: source on the universe: other")) << log;
        EXPECT_EQ(1, Count(log, "source left the universe")) << log;
    }
}

class ProtocolTest : public OtherSourcesTest, public testing::WithParamInterface<const char*> {
  protected:
    bool Artnet() const { return std::string(GetParam()) == "artnet"; }
};

// A backup with the shortest time-out, started ten times beside a primary
// that has long been sending, from ten hosts below the primary's address
// and at ten moments of its keep-alive (three under the sanitizers): not
// one packet from any of them.
// (Art-Net goes to the network's broadcast address here: with the nodes,
// a backup's first seconds are the primary's to find it, and that is the
// grace's own test.)
TEST_P(ProtocolTest, ALoneBackupStartedBesideItsPrimarySendsNothing) {
    std::vector<std::string> addresses = {"10.81.2.200", "10.81.2.250"};
    for (int k = 0; k < kLoneBackups; ++k) addresses.push_back("10.81.2." + std::to_string(10 + k));
    SourcesSegment segment(addresses, m_dir);
    ASSERT_TRUE(segment.Ok());
    std::vector<std::string> arguments = Arguments(false);
    if (Artnet()) arguments = {"--universe", "05", "--http", "off", "--address", "10.81.2.255"};
    const std::string pcap = m_dir + "/lone.pcap";
    std::unique_ptr<ChildProcess> capture = segment.Capture(1, pcap);
    segment.Plug(0, 100);
    segment.Start(0, arguments);
    ASSERT_TRUE(segment.WaitForLog(0, "interface found", 10)) << ReadFile(segment.Log(0));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<std::string> backup = arguments;
    backup.insert(backup.end(), {"--role", "backup", "--backup-timeout", "1.5"});
    for (size_t host = 2; host < addresses.size(); ++host) {
        segment.Plug(host, 100);
        segment.Start(host, backup);
        // Apart by a part of the keep-alive, so each starts at another
        // point of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(kStartEveryMs));
    }
    std::this_thread::sleep_for(std::chrono::seconds(6));  // past every time-out
    for (size_t host = 2; host < addresses.size(); ++host) {
        EXPECT_TRUE(segment.WaitForLog(host, "backup: standing by while the primary is heard", 1))
            << ReadFile(segment.Log(host));
        std::string status;
        EXPECT_TRUE(segment.StatusSays(host, "\"sending\": false, \"takeovers\": 0", 10, &status))
            << segment.Address(host) << "\n"
            << status;
    }
    capture->Signal(SIGINT);
    capture->Wait(10000);
    size_t fromPrimary = 0, fromBackups = 0;
    for (const Dmx& d : DmxIn(pcap, Artnet())) {
        (d.source == "10.81.2.200" ? fromPrimary : fromBackups) += 1;
    }
    std::printf("%zu packets of the primary's, %zu of the %d backups'\n", fromPrimary, fromBackups,
                kLoneBackups);
    EXPECT_GT(fromPrimary, 5u);
    EXPECT_EQ(0u, fromBackups);
}

// Two backups of each of five primaries (two under the sanitizers), all at
// once on one segment, each
// trio on a universe of its own. The primaries end at once (SIGTERM: sACN's
// terminated packets, Art-Net's silence; or SIGKILL): of each pair the lower
// address sends and stands, the higher sends at most 1.5 s in all. Each
// lower backup's host captures: with Art-Net to the nodes the two backups
// send to each other alone, as each is the other's node.
class TwoBackupsTest : public OtherSourcesTest,
                       public testing::WithParamInterface<std::tuple<const char*, int>> {};

TEST_P(TwoBackupsTest, TheLowerAddressSendsWhenThePrimaryEnds) {
    const bool artnet = std::string(std::get<0>(GetParam())) == "artnet";
    const int signal = std::get<1>(GetParam());
    const int trios = kTrios;
    std::vector<std::string> addresses = {"10.81.3.250"};  // a host that only listens
    for (int k = 0; k < trios; ++k) {
        for (int role : {10, 20, 30}) addresses.push_back("10.81.3." + std::to_string(role + k));
    }
    SourcesSegment segment(addresses, m_dir);
    ASSERT_TRUE(segment.Ok());
    auto hostOf = [](int trio, int role) { return static_cast<size_t>(1 + 3 * trio + role); };
    auto pcapOf = [this](int trio) { return m_dir + "/trio" + std::to_string(trio) + ".pcap"; };
    std::vector<std::unique_ptr<ChildProcess>> captures;
    for (int k = 0; k < trios; ++k)
        captures.push_back(segment.Capture(hostOf(k, 1), pcapOf(k), false));
    std::this_thread::sleep_for(std::chrono::seconds(3));  // every tshark is listening
    for (int k = 0; k < trios; ++k) {
        const std::string universe = "0" + std::to_string(k + 1);
        for (int role = 0; role < 3; ++role) {
            std::vector<std::string> arguments = Arguments(artnet, universe);
            if (role > 0) arguments.insert(arguments.end(), {"--role", "backup"});
            segment.Plug(hostOf(k, role), 100);
            segment.Start(hostOf(k, role), arguments);
        }
    }
    for (int k = 0; k < trios; ++k) {
        for (int role : {1, 2}) {
            ASSERT_TRUE(segment.WaitForLog(hostOf(k, role),
                                           "backup: standing by while the primary is heard", 10))
                << ReadFile(segment.Log(hostOf(k, role)));
        }
    }
    // Past the time-outs and the primaries' finding the backups as nodes.
    std::this_thread::sleep_for(std::chrono::seconds(7));
    const double ended = Epoch();
    for (int k = 0; k < trios; ++k) segment.Bridge(hostOf(k, 0)).Signal(signal);
    for (int k = 0; k < trios; ++k) segment.Bridge(hostOf(k, 0)).Wait(5000);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double stopped = Epoch();
    for (auto& c : captures) c->Signal(SIGINT);
    for (auto& c : captures) c->Wait(10000);

    for (int k = 0; k < trios; ++k) {
        const std::vector<Dmx> all = DmxIn(pcapOf(k), artnet);
        const std::string lower = segment.Address(hostOf(k, 1)),
                          higher = segment.Address(hostOf(k, 2));
        SCOPED_TRACE("trio " + std::to_string(k) + ": backups " + lower + " and " + higher);
        double lowerFirst = 0, lowerLast = 0, higherFirst = 0, higherLast = 0;
        for (const Dmx& d : all) {
            if (d.at < ended) continue;
            if (d.source == lower) {
                if (lowerFirst == 0) lowerFirst = d.at;
                lowerLast = d.at;
            }
            if (d.source == higher) {
                if (higherFirst == 0) higherFirst = d.at;
                higherLast = d.at;
            }
        }
        const double sendsFor = higherFirst == 0 ? 0 : higherLast - higherFirst;
        std::printf("trio %d: the lower sends from %.2f s to %.2f s, the higher %.2f s in all\n", k,
                    lowerFirst - ended, lowerLast - ended, sendsFor);
        EXPECT_GT(lowerFirst, 0) << ReadFile(segment.Log(hostOf(k, 1)));
        // Still sending: a keep-alive a second at the least.
        EXPECT_GE(lowerLast, stopped - 1.5) << ReadFile(segment.Log(hostOf(k, 1)));
        EXPECT_LE(sendsFor, 1.5) << ReadFile(segment.Log(hostOf(k, 2)));
        std::string status;
        EXPECT_TRUE(
            segment.StatusSays(hostOf(k, 1), "\"sending\": true, \"takeovers\": 1", 10, &status))
            << status;
        EXPECT_TRUE(segment.StatusSays(hostOf(k, 2), "\"sending\": false", 10, &status)) << status;
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, ProtocolTest, testing::Values("artnet", "sacn"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
INSTANTIATE_TEST_SUITE_P(Ends, TwoBackupsTest,
                         testing::Combine(testing::Values("artnet", "sacn"),
                                          testing::Values(SIGTERM, SIGKILL)),
                         [](const testing::TestParamInfo<std::tuple<const char*, int>>& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == SIGTERM ? "_sigterm" : "_sigkill");
                         });

}  // namespace
