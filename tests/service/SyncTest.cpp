// Universes released together: veldrin-bridge with two emulated interfaces
// in a network namespace of the test's own, E1.31 synchronization, ArtSync
// and per-address priority on, judged on the wire (a capture on the other
// host, read by tshark's dissectors and by a receiver of our own that holds
// data until a sync) and by olad as a real receiver. Needs root.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "sacn/E131Packet.h"
#include "tests/support/CaptureFields.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatedUsb.h"
#include "tests/support/OladPeer.h"
#include "tests/support/PcapUdp.h"
#include "tests/support/SyncReceiver.h"
#include "tests/support/TempDir.h"
#include "tests/support/TwoHosts.h"

namespace {

typedef std::chrono::steady_clock Clock;
using std::chrono::milliseconds;

const uint32_t kBridge = 0x0A4F0001;     // 10.79.0.1
const uint32_t kBroadcast = 0x0A4F00FF;  // 10.79.0.255
const uint16_t kSyncUniverse = 7000;

#ifdef VELDRIN_UNDER_SANITIZERS
// Timing figures under the sanitizers are told, not held to.
const double kWithin = 0.100;
#else
const double kWithin = 0.010;
#endif

std::vector<uint8_t> Marked(uint8_t marker) {
    std::vector<uint8_t> values(512, 30);
    values[1] = marker;  // slot 2
    return values;
}

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

// One of the bridge's datagrams, read by our own parse.
struct Packet {
    enum class Kind { Other, E131Data, E131Sync, ArtDmx, ArtSync } kind = Kind::Other;
    double at = 0;
    uint32_t destination = 0;
    uint16_t universe = 0;  // E1.31's, or ArtDmx's Port-Address
    uint16_t syncAddress = 0;
    uint8_t options = 0, startCode = 0, sequence = 0, slot2 = 0;
    // With 0xDD: slots 1-96 each slot 2's priority and 97-512 at 0.
    bool firstRangeOnly = false;
    std::string cid;
    size_t size = 0;
};

std::vector<Packet> BridgePackets(const std::vector<CapturedDatagram>& captured) {
    std::vector<Packet> packets;
    for (const CapturedDatagram& d : captured) {
        if (d.source != kBridge) continue;
        const std::vector<uint8_t>& b = d.payload;
        Packet p;
        p.at = d.at;
        p.destination = d.destination;
        p.size = b.size();
        if (b.size() >= 38 && std::memcmp(&b[4], "ASC-E1.17", 9) == 0) {
            p.cid.assign(reinterpret_cast<const char*>(&b[22]), 16);
            const uint16_t root = Get16(b, 20);
            if (root == 0x0004 && b.size() == 638) {
                p.kind = Packet::Kind::E131Data;
                p.syncAddress = Get16(b, 109);
                p.sequence = b[111];
                p.options = b[112];
                p.universe = Get16(b, 113);
                p.startCode = b[125];
                p.slot2 = b[127];
                p.firstRangeOnly = true;
                for (size_t slot = 0; slot < 512; ++slot) {
                    const uint8_t want = slot < 96 ? p.slot2 : 0;
                    p.firstRangeOnly = p.firstRangeOnly && b[126 + slot] == want;
                }
            } else if (root == 0x0008 && b.size() == 49 && Get16(b, 42) == 0x0001) {
                // Field by field: flags and length, vector, sequence, address, reserved.
                EXPECT_EQ(0x700B, Get16(b, 38));
                EXPECT_EQ(0x0000, Get16(b, 40));
                p.kind = Packet::Kind::E131Sync;
                p.sequence = b[44];
                p.syncAddress = Get16(b, 45);
                EXPECT_EQ(0, Get16(b, 47)) << "reserved";
            }
        } else if (b.size() >= 12 && std::memcmp(b.data(), "Art-Net", 8) == 0) {
            const uint16_t op = static_cast<uint16_t>(b[8] | (b[9] << 8));
            if (op == 0x5000 && b.size() > 19) {
                p.kind = Packet::Kind::ArtDmx;
                p.universe = static_cast<uint16_t>(b[14] | (b[15] << 8));
                p.slot2 = b[19];
            } else if (op == 0x5200) {
                EXPECT_EQ(14u, b.size());
                EXPECT_EQ(14, b[11]) << "ProtVer";
                EXPECT_EQ(0, b[12] | b[13]) << "Aux";
                p.kind = Packet::Kind::ArtSync;
            }
        }
        packets.push_back(p);
    }
    return packets;
}

// The first packet of `kind` in [from, to], or -1.
int FirstOf(const std::vector<Packet>& packets, Packet::Kind kind, double from, double to) {
    for (size_t i = 0; i < packets.size(); ++i) {
        if (packets[i].kind == kind && packets[i].at >= from && packets[i].at <= to) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
int LastOf(const std::vector<Packet>& packets, Packet::Kind kind, double from, double to) {
    for (size_t i = packets.size(); i-- > 0;) {
        if (packets[i].kind == kind && packets[i].at >= from && packets[i].at <= to) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The packets around packet `i`, for a failure's message.
std::string Around(const std::vector<Packet>& packets, size_t i) {
    static const char* kNames[] = {"other", "E1.31 data", "E1.31 sync", "ArtDmx", "ArtSync"};
    std::string text;
    for (size_t k = i >= 8 ? i - 8 : 0; k < packets.size() && k < i + 8; ++k) {
        char line[160];
        std::snprintf(line, sizeof(line), "\n  %c %.4f %s universe %u slot2 %u options %02X",
                      k == i ? '>' : ' ', packets[k].at - packets[i].at,
                      kNames[static_cast<int>(packets[k].kind)], packets[k].universe,
                      packets[k].slot2, packets[k].options);
        text += line;
    }
    return text;
}

// How far apart a and b handed back their first replies carrying the
// markers, if b's reply was the one of the same tick as a's (the nearest in
// time); -1 if the two were read in different ticks or not at all.
double FirstReadApart(const EmulatedInterface& a, const EmulatedInterface& b, uint8_t markerA,
                      uint8_t markerB) {
    const auto repliesA = a.DmxReplyTimes();
    const auto repliesB = b.DmxReplyTimes();
    const auto firstA = std::find_if(repliesA.begin(), repliesA.end(),
                                     [&](const auto& r) { return r.slot2 == markerA; });
    if (firstA == repliesA.end() || repliesB.empty()) return -1;
    const auto distance = [&](const EmulatedInterface::DmxReply& r) {
        return std::abs(std::chrono::duration<double>(r.at - firstA->at).count());
    };
    auto nearest = repliesB.begin();
    for (auto r = repliesB.begin(); r != repliesB.end(); ++r) {
        if (distance(*r) < distance(*nearest)) nearest = r;
    }
    const bool firstOfB = nearest->slot2 == markerB &&
                          (nearest == repliesB.begin() || (nearest - 1)->slot2 != markerB);
    return firstOfB ? distance(*nearest) : -1;
}

class SyncTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!TwoHosts::Possible()) GTEST_SKIP() << "needs root, iproute2 and python3";
        if (!Shell("command -v tshark")) GTEST_SKIP() << "needs tshark";
        m_hosts.reset(new TwoHosts("10.79.0.1/24", "10.79.0.2/24"));
        ASSERT_TRUE(m_hosts->Ok());
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path();
        ASSERT_TRUE(Shell("chmod 755 " + m_dir));
    }
    void TearDown() override {
        m_bridge.reset();
        m_capture.reset();
        m_hosts.reset();
    }

    void StartCapture() {
        m_pcap = m_dir + "/sync.pcap";
        m_capture.reset(new ChildProcess(
            {"ip", "netns", "exec", m_hosts->PeerNs(), "tshark", "-q", "-i", m_hosts->PeerLink(),
             "-f", "udp", "-F", "pcap", "-a", "duration:120", "-w", m_pcap},
            {}, m_dir + "/tshark.log"));
        std::this_thread::sleep_for(std::chrono::seconds(2));  // tshark is listening
    }
    std::vector<Packet> StopCapture() {
        std::this_thread::sleep_for(milliseconds(500));  // the last packets arrive
        m_capture->Signal(SIGINT);
        EXPECT_EQ(0, m_capture->Wait(30000)) << ReadFile(m_dir + "/tshark.log");
        m_captured = ReadPcapUdp(m_pcap);
        return BridgePackets(m_captured);
    }
    std::string WriteConfig(const std::string& text) {
        const std::string path = m_dir + "/veldrin-bridge.conf";
        std::ofstream(path) << text;
        return path;
    }
    void StartBridge(const std::string& config) {
        std::string asan = "verify_asan_link_order=0";
        if (const char* existing = getenv("ASAN_OPTIONS")) asan += std::string(":") + existing;
        m_bridge.reset(new ChildProcess(
            {"ip", "netns", "exec", m_hosts->BridgeNs(), VELDRIN_BRIDGE, "--config", config},
            {{"DISPLAY", ""},
             {"XDG_CONFIG_HOME", m_dir},
             {"XDG_RUNTIME_DIR", m_dir},
             {"XDG_STATE_HOME", m_dir},
             {"LD_PRELOAD", "libumockdev-preload.so.0"},
             {"UMOCKDEV_DIR", m_bus.Directory()},
             {"ASAN_OPTIONS", asan}},
            m_dir + "/bridge.log"));
        ASSERT_TRUE(m_bridge->Started());
    }
    void StopBridge() {
        m_bridge->Signal(SIGTERM);
        EXPECT_EQ(0, m_bridge->Wait(5000)) << Log();
    }
    std::string Log() const { return ReadFile(m_dir + "/bridge.log"); }
    bool WaitForLog(const std::string& text, int times, int timeoutMs) const {
        const auto deadline = Clock::now() + milliseconds(timeoutMs);
        for (;;) {
            const std::string log = Log();
            int found = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
                ++found;
            if (found >= times) return true;
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(milliseconds(20));
        }
    }

    EmulatedUsbBus m_bus;
    std::unique_ptr<TwoHosts> m_hosts;
    TempDir m_temp{"veldrin-sync"};
    std::string m_dir, m_pcap;
    std::unique_ptr<ChildProcess> m_bridge;
    std::unique_ptr<ChildProcess> m_capture;
    std::vector<CapturedDatagram> m_captured;
};

const char kSynced[] =
    "protocol=both\n"
    "address=10.79.0.2\n"
    "multicast-interface=10.79.0.1\n"
    "sync-universe=7000\n"
    "artsync=on\n"
    "[interface a]\n"
    "match=serial:A1\n"
    "universe=0:0:1\n"
    "sacn-universe=11\n"
    "address-priority=1-96:%d\n"
    "[interface b]\n"
    "match=serial:B2\n"
    "universe=0:0:2\n"
    "sacn-universe=12\n";

std::string SyncedConfig(int priority) {
    char text[512];
    std::snprintf(text, sizeof(text), kSynced, priority);
    return text;
}

// The whole run: changes on both interfaces at once, keep-alives, one
// interface stalled for 5 s, a reload that changes the priorities; olad
// receives throughout.
TEST_F(SyncTest, OneSyncATickReleasesBothInterfacesAndAStalledOneHoldsNobodyBack) {
    const bool withOlad = OladPeer::Possible();
    std::unique_ptr<OladPeer> olad;
    if (withOlad) {
        olad.reset(new OladPeer(m_hosts->PeerNs(), "10.79.0.2", m_dir + "/ola"));
        ASSERT_TRUE(olad->Ok()) << olad->Log();
        ASSERT_TRUE(olad->Patch("Art", 0, 1));
        ASSERT_TRUE(olad->Patch("Art", 1, 2));
        ASSERT_TRUE(olad->Patch("E1.31", 0, 11));
        ASSERT_TRUE(olad->Patch("E1.31", 1, 12));
    }
    EmulatedInterface& a = m_bus.Plug({"A1", "1-1"});
    EmulatedInterface& b = m_bus.Plug({"B2", "1-2"});
    a.SetDmx(Marked(1));
    b.SetDmx(Marked(2));
    StartCapture();
    StartBridge(WriteConfig(SyncedConfig(150)));
    ASSERT_TRUE(WaitForLog("interface found", 2, 15000)) << Log();
    EXPECT_TRUE(WaitForLog("synchronization: sACN sync universe 7000 (forced), ArtSync", 1, 5000))
        << Log();
    std::this_thread::sleep_for(milliseconds(1500));

    // Changes on both interfaces at once, until five of them were read from
    // both in the same tick: the two are set a few microseconds apart, and
    // the tick's two reads may straddle that once in a while.
    std::vector<uint8_t> sameTick;
    uint8_t last = 0;
    for (uint8_t k = 0; k < 15 && sameTick.size() < 5; ++k) {
        last = k;
        a.SetDmx(Marked(static_cast<uint8_t>(100 + k)));
        b.SetDmx(Marked(static_cast<uint8_t>(200 + k)));
        std::this_thread::sleep_for(milliseconds(300));
        const double apart =
            FirstReadApart(a, b, static_cast<uint8_t>(100 + k), static_cast<uint8_t>(200 + k));
        std::printf("change %d: first read on a and b %.2f ms apart\n", k, apart * 1000);
        if (apart >= 0) sameTick.push_back(k);
    }
    ASSERT_EQ(5u, sameTick.size()) << "changes read from both interfaces in one tick";
    if (withOlad) {
        // olad's Art-Net universes 1 and 2 and E1.31 universes 11 and 12.
        EXPECT_EQ(100 + last, olad->WaitForLevel(1, 1, 100 + last, 15)) << olad->Log();
        EXPECT_EQ(200 + last, olad->WaitForLevel(2, 1, 200 + last, 15));
        EXPECT_EQ(100 + last, olad->WaitForLevel(11, 1, 100 + last, 15)) << "E1.31 universe 11";
        EXPECT_EQ(200 + last, olad->WaitForLevel(12, 1, 200 + last, 15)) << "E1.31 universe 12";
    }
    std::this_thread::sleep_for(milliseconds(1500));  // keep-alives

    // Interface b stalls for 5 s while a changes every 200 ms.
    const auto stallFrom = Clock::now();
    b.SetReply(EmulatedInterface::Reply::Silent);
    for (uint8_t k = 0; k < 25; ++k) {
        a.SetDmx(Marked(static_cast<uint8_t>(10 + k)));
        std::this_thread::sleep_for(milliseconds(200));
    }
    const double stallSeconds = std::chrono::duration<double>(Clock::now() - stallFrom).count();
    b.SetReply(EmulatedInterface::Reply::Normal);

    // A reload that changes a's priorities.
    std::ofstream(m_dir + "/veldrin-bridge.conf", std::ios::trunc) << SyncedConfig(140);
    m_bridge->Signal(SIGHUP);
    ASSERT_TRUE(WaitForLog("reloaded", 1, 10000)) << Log();
    std::this_thread::sleep_for(milliseconds(2500));
    if (withOlad) {
        EXPECT_EQ(34, olad->Level(1, 1)) << "olad's Art-Net universe 1 after the changes";
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(34, olad->Level(11, 1)) << "olad's E1.31 universe 11 after the changes";
            EXPECT_EQ(30, olad->Level(11, 0)) << "a priority read as a level";
            std::this_thread::sleep_for(milliseconds(100));
        }
    }
    StopBridge();
    const std::vector<Packet> packets = StopCapture();
    ASSERT_GT(packets.size(), 100u);

    // Every E1.31 data packet names the sync universe with Force_Synchronization.
    size_t data = 0, artdmx = 0, syncs = 0, artsyncs = 0;
    for (const Packet& p : packets) {
        if (p.kind == Packet::Kind::E131Data) {
            ++data;
            EXPECT_EQ(kSyncUniverse, p.syncAddress);
            EXPECT_NE(0, p.options & e131::kOptionForceSynchronization);
        }
        if (p.kind == Packet::Kind::E131Sync) {
            ++syncs;
            EXPECT_EQ(kSyncUniverse, p.syncAddress);
            EXPECT_EQ(e131::MulticastGroup(kSyncUniverse), p.destination);
        }
        if (p.kind == Packet::Kind::ArtSync) {
            ++artsyncs;
            EXPECT_EQ(kBroadcast, p.destination) << "ArtSync goes to the network's broadcast";
        }
        if (p.kind == Packet::Kind::ArtDmx) ++artdmx;
    }
    std::printf("captured: %zu E1.31 data, %zu syncs, %zu ArtDmx, %zu ArtSync\n", data, syncs,
                artdmx, artsyncs);
    ASSERT_GT(syncs, 20u);
    ASSERT_GT(artsyncs, 20u);

    // Every data packet is followed by its sync within 10 ms, and no sync
    // comes without data in the 10 ms before it; a stream's end, sent as
    // the bridge stops, is not data to show.
    double worst = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        const Packet& p = packets[i];
        const bool e131 =
            p.kind == Packet::Kind::E131Data && (p.options & e131::kOptionStreamTerminated) == 0;
        if (e131 || p.kind == Packet::Kind::ArtDmx) {
            const Packet::Kind sync = e131 ? Packet::Kind::E131Sync : Packet::Kind::ArtSync;
            const int next = FirstOf(packets, sync, p.at, p.at + 1.0);
            ASSERT_GE(next, 0) << "no sync after packet " << i << " at " << p.at;
            worst = std::max(worst, packets[next].at - p.at);
            EXPECT_LE(packets[next].at - p.at, kWithin)
                << "packet " << i << " at " << p.at << Around(packets, i);
        }
        if (p.kind == Packet::Kind::E131Sync) {
            EXPECT_GE(LastOf(packets, Packet::Kind::E131Data, p.at - kWithin, p.at), 0)
                << "a sync without data at " << p.at;
        }
        if (p.kind == Packet::Kind::ArtSync) {
            EXPECT_GE(LastOf(packets, Packet::Kind::ArtDmx, p.at - kWithin, p.at), 0)
                << "an ArtSync without ArtDmx at " << p.at;
        }
    }
    std::printf("the longest from data to its sync: %.2f ms (stall %.1f s)\n", worst * 1000,
                stallSeconds);

    // Our receiver holds the data until the syncs: a change read from both
    // interfaces in one tick is shown by one sync.
    SyncReceiver receiver;
    for (const CapturedDatagram& d : m_captured) {
        if (d.source == kBridge) receiver.Feed(d.at, d.payload.data(), d.payload.size());
    }
    int together = 0;
    for (uint8_t k : sameTick) {
        double shownA = -1, shownB = -1;
        bool bySync = true;
        for (const SyncReceiver::Shown& s : receiver.AllShown()) {
            if (s.artnet) continue;
            if (s.universe == 11 && s.levels[1] == 100 + k && shownA < 0) {
                shownA = s.at;
                bySync = bySync && s.bySync;
            }
            if (s.universe == 12 && s.levels[1] == 200 + k && shownB < 0) {
                shownB = s.at;
                bySync = bySync && s.bySync;
            }
        }
        EXPECT_GE(shownA, 0) << int(k);
        EXPECT_GE(shownB, 0) << int(k);
        EXPECT_TRUE(bySync) << "change " << int(k) << " was not held for its sync";
        if (shownA >= 0 && shownA == shownB) ++together;
        std::printf("change %d: shown at %.4f and %.4f\n", k, shownA, shownB);
    }
    std::printf("changes read in one tick and shown by one sync: %d of 5\n", together);
#ifndef VELDRIN_UNDER_SANITIZERS
    // An interface whose tick runs more than 5 ms late misses its sync by
    // design; once in five on a loaded machine.
    EXPECT_GE(together, 4);
#else
    EXPECT_GE(together, 1);
#endif
    // During the stall a's changes were still shown, each by a sync.
    int stalledShown = 0;
    for (const SyncReceiver::Shown& s : receiver.AllShown()) {
        if (!s.artnet && s.universe == 11 && s.levels[1] >= 10 && s.levels[1] < 35) {
            ++stalledShown;
            EXPECT_TRUE(s.bySync);
        }
    }
    EXPECT_GE(stalledShown, 20) << "a's changes while b stalled";

    // Per-address priority on a's universe: same CID and one sequence with
    // the levels; four at the start and after the reload, then every 0.8
    // to 1.0 s; none on b's universe.
    std::vector<const Packet*> levelsA, priorities;
    uint8_t sequence = 0;
    bool first = true;
    for (const Packet& p : packets) {
        if (p.kind != Packet::Kind::E131Data) continue;
        if (p.universe == 12) {
            EXPECT_NE(0xDD, p.startCode) << "priorities on b's universe";
            continue;
        }
        if (p.universe != 11) continue;
        if (!first) {
            EXPECT_EQ(static_cast<uint8_t>(sequence + 1), p.sequence) << p.at;
        }
        sequence = p.sequence;
        first = false;
        (p.startCode == 0xDD ? priorities : levelsA).push_back(&p);
    }
    ASSERT_GE(priorities.size(), 8u + 8u);
    ASSERT_FALSE(levelsA.empty());
    EXPECT_EQ(levelsA.front()->cid, priorities.front()->cid);
    size_t reloadAt = 0;
    for (size_t i = 0; i < priorities.size(); ++i) {
        if (priorities[i]->slot2 == 140 && reloadAt == 0) reloadAt = i;
    }
    ASSERT_GT(reloadAt, 4u) << "no priorities of after the reload";
    for (size_t start : {size_t(0), reloadAt}) {
        for (size_t i = start + 1; i < start + 4; ++i) {
            EXPECT_LT(priorities[i]->at - priorities[i - 1]->at, 0.040) << "repeat " << i;
        }
    }
    for (const Packet* p : priorities) {
        EXPECT_TRUE(p->firstRangeOnly) << "not 1-96:" << int(p->slot2) << " at " << p->at;
        EXPECT_TRUE(p->slot2 == 150 || p->slot2 == 140) << int(p->slot2);
    }
    for (size_t i = 4; i < priorities.size(); ++i) {
        if (i >= reloadAt && i < reloadAt + 4) continue;
        const double gap = priorities[i]->at - priorities[i - 1]->at;
#ifndef VELDRIN_UNDER_SANITIZERS
        EXPECT_GE(gap, 0.8) << i;
#endif
        EXPECT_LE(gap, 1.0) << i;
    }

    // A second source at priority 100: merged by priority, slots 1-96 come
    // from the bridge and 97-512 from the other.
    dxE131Data other;
    other.cid[0] = 0x77;
    other.sourceName = "another desk";
    other.universe = 11;
    other.priority = 100;
    other.slots.fill(77);
    const double end = m_captured.back().at;
    const std::vector<uint8_t> otherPacket = BuildE131Data(other);
    receiver.Feed(end, otherPacket.data(), otherPacket.size());
    const SyncReceiver::Levels merged = receiver.Merged(11, end);
    EXPECT_EQ(34, merged[1]) << "slot 2 is the bridge's";
    EXPECT_EQ(30, merged[95]);
    EXPECT_EQ(77, merged[96]) << "slot 97 is the other source's";
    EXPECT_EQ(77, merged[511]);

    // tshark's dissectors: nothing malformed but the sync packets, which
    // its E1.31 dissector does not know; the sync address is its "reserved"
    // field; ArtSync's OpCode; 0xDD with 512 values.
    int status = -1;
    const std::string malformed =
        RunCommand({"tshark", "-r", m_pcap, "--enable-heuristic", "acn", "-o",
                    "acn.heuristic_acn:TRUE", "-o", "acn.dmx_enable:TRUE", "-Y",
                    "ip.src == 10.79.0.1 and udp.length != 57 and (_ws.malformed or "
                    "_ws.expert.severity >= warning)"},
                   {}, &status);
    EXPECT_EQ("", malformed);
    const auto rows = CaptureFields(m_pcap,
                                    {"ip.src", "acn.dmx.reserved", "acn.dmx.start_code2",
                                     "acn.dmx.count", "artnet.header.opcode", "acn.dmx.universe"},
                                    &status);
    ASSERT_EQ(0, status);
    size_t dissected = 0, dd = 0, artsyncDissected = 0;
    for (const auto& f : rows) {
        if (f[0] != "10.79.0.1") continue;
        if (!f[1].empty()) {
            ++dissected;
            EXPECT_EQ("7000", f[1]);
            EXPECT_EQ("513", f[3]) << "the start code and 512 values";
        }
        if (f[2] == "0xdd" || f[2] == "221") {
            ++dd;
            EXPECT_EQ("11", f[5]);
        }
        if (f[4] == "0x5200") ++artsyncDissected;
    }
    EXPECT_EQ(data, dissected);
    EXPECT_EQ(priorities.size(), dd);
    EXPECT_EQ(artsyncs, artsyncDissected);
}

// What olad does with a sync universe, seen from outside: data that names
// one, after a first sync and with no sync after it, on E1.31 universe 13.
// A receiver that held data for its syncs would not show it for 2.5 s
// (E1.31's data loss time); olad shows it at once, and takes 0xDD packets
// for no levels.
TEST_F(SyncTest, OladShowsDataThatNamesASyncUniverseAtOnce) {
    if (!OladPeer::Possible()) GTEST_SKIP() << "needs olad (package ola)";
    OladPeer olad(m_hosts->PeerNs(), "10.79.0.2", m_dir + "/ola");
    ASSERT_TRUE(olad.Ok()) << olad.Log();
    ASSERT_TRUE(olad.Patch("E1.31", 0, 13));
    dxE131Data d;
    d.cid[0] = 0x31;
    d.sourceName = "test source";
    d.universe = 13;
    d.syncAddress = kSyncUniverse;
    d.options = 0;  // no Force_Synchronization: a holding receiver would freeze
    auto hex = [](const std::vector<uint8_t>& bytes) {
        std::string text;
        char two[3];
        for (uint8_t b : bytes) {
            std::snprintf(two, sizeof(two), "%02x", b);
            text += two;
        }
        return text;
    };
    auto send = [&](const std::vector<uint8_t>& packet, const char* group) {
        int status = -1;
        RunCommand({"ip", "netns", "exec", m_hosts->BridgeNs(), "python3", "-c",
                    "import socket,sys\n"
                    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                    "s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF,"
                    " socket.inet_aton('10.79.0.1'))\n"
                    "s.sendto(bytes.fromhex(sys.argv[2]), (sys.argv[1], 5568))\n",
                    group, hex(packet)},
                   {}, &status);
        return status == 0;
    };
    d.slots[0] = 40;
    ASSERT_TRUE(send(BuildE131Data(d), "239.255.0.13"));
    ASSERT_TRUE(send(BuildE131Sync(d.cid, 0, kSyncUniverse), "239.255.27.88"));
    EXPECT_EQ(40, olad.WaitForLevel(13, 0, 40, 15)) << olad.Log();
    d.slots[0] = 41;
    d.sequence = 1;
    ASSERT_TRUE(send(BuildE131Data(d), "239.255.0.13"));  // no sync follows
    const auto sent = Clock::now();
    EXPECT_EQ(41, olad.WaitForLevel(13, 0, 41, 2.0));
    std::printf("olad showed data with no sync after it %.0f ms after it was sent\n",
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    dxE131Data priorities = d;
    priorities.sequence = 2;
    priorities.startCode = e131::kStartCodePriorities;
    priorities.slots.fill(150);
    ASSERT_TRUE(send(BuildE131Data(priorities), "239.255.0.13"));
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(41, olad.Level(13, 0)) << "a priority taken for a level";
}

// Without synchronization the bridge sends what it always has: no sync
// packets, no ArtSync, no 0xDD, the sync address 0 and no option bits.
TEST_F(SyncTest, SyncOffSendsWhatItAlwaysHas) {
    EmulatedInterface& a = m_bus.Plug({"A1", "1-1"});
    m_bus.Plug({"B2", "1-2"});
    StartCapture();
    StartBridge(
        WriteConfig("protocol=both\naddress=10.79.0.2\nmulticast-interface=10.79.0.1\n"
                    "[interface a]\nmatch=serial:A1\nuniverse=0:0:1\n"
                    "[interface b]\nmatch=serial:B2\nuniverse=0:0:2\n"));
    ASSERT_TRUE(WaitForLog("interface found", 2, 15000)) << Log();
    a.SetDmx(Marked(9));
    std::this_thread::sleep_for(milliseconds(2500));
    StopBridge();
    const std::vector<Packet> packets = StopCapture();
    size_t data = 0, artdmx = 0;
    for (const Packet& p : packets) {
        EXPECT_NE(Packet::Kind::E131Sync, p.kind);
        EXPECT_NE(Packet::Kind::ArtSync, p.kind);
        if (p.kind == Packet::Kind::ArtDmx) ++artdmx;
        if (p.kind != Packet::Kind::E131Data) continue;
        ++data;
        EXPECT_EQ(0, p.syncAddress);
        EXPECT_EQ(0, p.startCode);
        EXPECT_EQ(0, p.options & ~e131::kOptionStreamTerminated);
    }
    EXPECT_GT(data, 8u);
    EXPECT_GT(artdmx, 8u);
    EXPECT_EQ(std::string::npos, Log().find("synchronization")) << Log();
}

// The receiver itself, from the standards: the first sync before holding
// anything, holding until the next, 2.5 s without syncs with and without
// Force_Synchronization, and ArtSync's 4 s.
TEST(SyncReceiverTest, HoldsUntilTheSyncAndLetsGoAsTheStandardsSay) {
    for (bool force : {true, false}) {
        SCOPED_TRACE(force);
        SyncReceiver r;
        dxE131Data d;
        d.universe = 2;
        d.syncAddress = 7000;
        d.options = force ? e131::kOptionForceSynchronization : 0;
        auto feed = [&r](double at, const std::vector<uint8_t>& p) {
            r.Feed(at, p.data(), p.size());
        };
        d.slots[0] = 1;
        feed(0.0, BuildE131Data(d));
        ASSERT_EQ(1u, r.AllShown().size()) << "no sync yet: shown at once";
        feed(0.01, BuildE131Sync(dxCid(), 0, 7000));
        d.slots[0] = 2;
        feed(0.03, BuildE131Data(d));
        EXPECT_EQ(1u, r.AllShown().size()) << "held for the sync";
        feed(0.04, BuildE131Sync(dxCid(), 1, 7000));
        ASSERT_EQ(2u, r.AllShown().size());
        EXPECT_TRUE(r.AllShown().back().bySync);
        EXPECT_EQ(2, r.AllShown().back().levels[0]);
        d.slots[0] = 3;
        feed(3.0, BuildE131Data(d));  // the syncs stopped 2.96 s ago
        EXPECT_EQ(force ? 3u : 2u, r.AllShown().size());
    }
    SyncReceiver r;
    std::vector<uint8_t> dmx = {'A',  'r', 't', '-', 'N', 'e', 't', 0,    0x00,
                                0x50, 0,   14,  0,   0,   1,   0,   0x02, 0x00};
    dmx.resize(18 + 512, 0);
    const std::vector<uint8_t> sync = {'A', 'r',  't',  '-', 'N', 'e', 't',
                                       0,   0x00, 0x52, 0,   14,  0,   0};
    r.Feed(0.0, dmx.data(), dmx.size());
    EXPECT_EQ(1u, r.AllShown().size());
    r.Feed(0.01, sync.data(), sync.size());
    r.Feed(0.02, dmx.data(), dmx.size());
    EXPECT_EQ(1u, r.AllShown().size());
    r.Feed(0.03, sync.data(), sync.size());
    EXPECT_EQ(2u, r.AllShown().size());
    r.Feed(4.5, dmx.data(), dmx.size());  // no ArtSync for 4 s: shown at once
    EXPECT_EQ(3u, r.AllShown().size());
    EXPECT_FALSE(r.AllShown().back().bySync);
}

}  // namespace

namespace {

// The monitor says whether sync is on and each interface's address
// priority, in a tmux pseudo-terminal at 80 x 24.
TEST(SyncViewsTest, TheMonitorSaysSyncAndTheAddressPriority) {
    if (!Shell("command -v tmux")) GTEST_SKIP() << "needs tmux";
    TempDir temp("veldrin-sync-monitor");
    const std::string dir = temp.Path();
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/bridge.conf")
        << "protocol=both\naddress=127.0.0.1\nsync-universe=7000\nartsync=on\nhttp=off\n"
           "[interface house]\nmatch=serial:A1\nuniverse=0:0:1\naddress-priority=1-96:150\n";
    const std::string server = "veldrin-sync-" + std::to_string(getpid());
    ASSERT_TRUE(Shell("tmux -L " + server + " new-session -d -x 80 -y 24 'XDG_RUNTIME_DIR=" + dir +
                      " XDG_STATE_HOME=" + dir + " TERM=xterm " + VELDRIN_BRIDGE +
                      " --monitor --status-socket " + dir + "/none --config " + dir +
                      "/bridge.conf'"));
    std::string screen;
    for (int i = 0; i < 100; ++i) {
        screen = RunCommand({"tmux", "-L", server, "capture-pane", "-p"}, {});
        if (screen.find("sync 7000+ArtSync") != std::string::npos) break;
        std::this_thread::sleep_for(milliseconds(100));
    }
    Shell("tmux -L " + server + " kill-server");
    EXPECT_NE(std::string::npos, screen.find("q quits   sync 7000+ArtSync")) << screen;
    EXPECT_NE(std::string::npos, screen.find("address priority 1-96:150; to: ")) << screen;
}

}  // namespace
