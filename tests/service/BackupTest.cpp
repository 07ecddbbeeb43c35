// A backup bridge on a segment of three hosts (network namespaces of the
// test's own, joined by a software switch): the primary and the backup, each
// on an emulated interface of its own fed the same levels, and a receiver
// with olad (Art-Net and E1.31) and tshark capturing what reaches it. Run once
// with Art-Net to the nodes and once with sACN multicast.
//
// The story: only the primary sends; a forger off the segment sends the
// universe too; the primary is killed and the backup takes over; the
// backup's interface is unplugged and replugged; the primary comes back and
// the backup steps back; the primary ends with SIGTERM and the backup takes
// over again.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BridgeProcess.h"
#include "tests/support/Cadence.h"
#include "tests/support/CaptureFields.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatedUsb.h"
#include "tests/support/OladPeer.h"
#include "tests/support/Segment.h"
#include "tests/support/TempDir.h"
#include "tests/support/TwoHosts.h"

namespace {

const char* kPrimary = "10.80.0.1";
const char* kBackup = "10.80.0.2";
const char* kReceiver = "10.80.0.3";
// What a backup says while it hears its primary: it names it.
const char* kStandingByForThePrimary = "standing by \u2014 primary 10.80.0.1 ";

double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One packet that reached the receiver, as tshark reads it.
struct Arrival {
    double at;
    std::string source;
    int opCode;         // Art-Net's; 0 for sACN
    bool sacnData;      // an sACN data packet
    bool terminated;    // sACN: Stream_Terminated
    int inputDisabled;  // ArtPollReply: GoodInput bit 3 of port 1, -1 otherwise
};

std::vector<Arrival> ReadCapture(const std::string& pcap) {
    std::vector<Arrival> arrivals;
    for (const auto& f : CaptureFields(
             pcap, {"frame.time_epoch", "ip.src", "artnet.header.opcode", "acn.dmx.option_s",
                    "artnet.poll_reply.good_input_disabled", "acn.dmx.universe"})) {
        if (f[1].empty()) continue;
        Arrival a;
        a.at = std::atof(f[0].c_str());
        a.source = f[1];
        a.opCode = f[2].empty() ? 0 : static_cast<int>(std::strtol(f[2].c_str(), nullptr, 0));
        a.sacnData = !f[5].empty();
        a.terminated = f[3] == "1" || f[3] == "True";
        a.inputDisabled = f[4].empty() ? -1 : std::strtol(f[4].c_str(), nullptr, 0) != 0;
        arrivals.push_back(a);
    }
    return arrivals;
}

class BackupTest : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!TwoHosts::Possible()) GTEST_SKIP() << "needs root, iproute2 and python3";
        if (!OladPeer::Possible()) GTEST_SKIP() << "needs olad (package ola)";
        if (!Shell("command -v tshark")) GTEST_SKIP() << "needs tshark";
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path();
        m_artnet = std::string(GetParam()) == "artnet";
        m_segment.reset(new Segment({std::string(kPrimary) + "/24", std::string(kBackup) + "/24",
                                     std::string(kReceiver) + "/24"}));
        ASSERT_TRUE(m_segment->Ok());
        // The backup takes datagrams from any source address (so that the
        // forger's reach it and its trust rule is what is tested); the
        // receiver may send from the forged address.
        ASSERT_TRUE(m_segment->In(1,
                                  "sysctl -qw net.ipv4.conf.all.rp_filter=0 "
                                  "net.ipv4.conf.default.rp_filter=0 "
                                  "net.ipv4.conf.eth0.rp_filter=0"));
        ASSERT_TRUE(m_segment->In(2, "ip route add local 192.168.99.0/24 dev lo"));
    }
    void TearDown() override {
        for (auto& bridge : m_bridges) bridge.reset();
        m_olad.reset();
        m_segment.reset();
    }

    // Host 0 is the primary, host 1 the backup, host 2 a second backup where
    // a test wants one; each on its own interface.
    void StartBridge(int host) {
        // The backup's web page on its own loopback, for the view of its role.
        std::vector<std::string> argv = {"--universe", "05", "--http",
                                         host == 1 ? "127.0.0.1:8454" : "off"};
        if (m_artnet) {
            argv.insert(argv.end(), {"--address", "nodes"});
        } else {
            argv.insert(argv.end(), {"--protocol", "sacn"});
        }
        if (host >= 1) argv.insert(argv.end(), {"--role", "backup"});
        m_bridges[host] = StartBridgeOn(Host(host), VELDRIN_BRIDGE, argv, NextLog(host));
        ASSERT_TRUE(m_bridges[host]->Started());
    }
    // Each run of a bridge logs to a file of its own; Log is the latest.
    std::string NextLog(int host) {
        ++m_runs[host];
        return Log(host);
    }
    std::string Log(int host) const {
        return m_dir + "/bridge" + std::to_string(host) + "-" + std::to_string(m_runs[host]) +
               ".log";
    }
    bool WaitForLog(int host, const std::string& text, double seconds, int times = 1) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (Count(ReadFile(Log(host)), text) < times) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    BridgeHost Host(int host) const {
        return {m_segment->Ns(host), m_dir + "/host" + std::to_string(host),
                m_buses[host].Directory()};
    }
    // The backup's --status, as JSON.
    std::string BackupStatus(int host = 1) { return BridgeStatusOn(Host(host), VELDRIN_BRIDGE); }
    void SetSlot257(int host, uint8_t level) {
        std::vector<uint8_t> dmx(512, 0);
        dmx[0] = 1;
        dmx[256] = level;
        m_devices[host]->SetDmx(dmx);
    }
    // A controller's poll from the receiver, unicast to the backup: its
    // reply comes back to the receiver, where tshark reads it.
    void PollTheBackup() {
        const std::string poll =
            "import socket\n"
            "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            "s.sendto(b'Art-Net\\x00\\x00\\x20\\x00\\x0e\\x00\\x00', ('" +
            std::string(kBackup) + "', 6454))\n";
        int status = -1;
        RunCommand({"ip", "netns", "exec", m_segment->Ns(2), "/usr/bin/python3", "-c", poll}, {},
                   &status);
        EXPECT_EQ(0, status);
    }

    TempDir m_temp{"veldrin-backup"};
    std::string m_dir;
    bool m_artnet = true;
    std::unique_ptr<Segment> m_segment;
    std::unique_ptr<OladPeer> m_olad;
    EmulatedUsbBus m_buses[3];
    EmulatedInterface* m_devices[3] = {};
    std::unique_ptr<ChildProcess> m_bridges[3];
    int m_runs[3] = {};
};

TEST_P(BackupTest, TakesOverWhenThePrimaryGoesQuietAndStepsBackWhenItReturns) {
    const int oladUniverse = m_artnet ? 5 : 6;
    m_olad.reset(new OladPeer(m_segment->Ns(2), kReceiver, m_dir + "/ola"));
    ASSERT_TRUE(m_olad->Ok()) << m_olad->Log();
    ASSERT_TRUE(m_olad->Patch(m_artnet ? "Art" : "E1.31", 0, oladUniverse)) << m_olad->Log();
    // What reaches the receiver, and what the backup hears and sends.
    const std::string pcap = m_dir + "/segment.pcap", atBackup = m_dir + "/backup.pcap";
    ChildProcess capture({"ip", "netns", "exec", m_segment->Ns(2), "tshark", "-q", "-i", "eth0",
                          "-f", "udp port 6454 or udp port 5568", "-a", "duration:75", "-w", pcap},
                         {}, m_dir + "/tshark.log");
    ChildProcess backupCapture(
        {"ip", "netns", "exec", m_segment->Ns(1), "tshark", "-q", "-i", "eth0", "-f",
         "udp port 6454 or udp port 5568", "-a", "duration:75", "-w", atBackup},
        {}, m_dir + "/tshark-backup.log");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // tshark is listening
    for (int host = 0; host < 2; ++host) {
        m_devices[host] = &m_buses[host].Plug();
        SetSlot257(host, 100);
    }

    // Start: the primary, then the backup, which stands by.
    StartBridge(0);
    ASSERT_EQ(100, m_olad->WaitForLevel(oladUniverse, 256, 100, 15)) << ReadFile(Log(0));
    const double backupStarted = Now();
    StartBridge(1);
    ASSERT_TRUE(WaitForLog(1,
                           "backup: standing by while the primary is heard; sending after "
                           "2.5 s without it",
                           10))
        << ReadFile(Log(1));
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_EQ(std::string::npos, ReadFile(Log(1)).find("sending (takeover")) << ReadFile(Log(1));
    if (m_artnet) PollTheBackup();
    // Its views: --status, and the web page in a browser. With Art-Net to
    // the nodes the primary finds the backup on its next poll, up to 3 s
    // and a reply's random delay after the backup starts: waited for.
    std::string status = BackupStatus();
    for (int i = 0; i < 40 && status.find(kStandingByForThePrimary) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        status = BackupStatus();
    }
    EXPECT_NE(std::string::npos, status.find("\"role\": \"backup\", \"backup\": {\"sending\": "
                                             "false, \"takeovers\": 0"))
        << status;
    // It names its primary, by address, as heard.
    EXPECT_NE(std::string::npos,
              status.find(std::string("\"text\": \"") + kStandingByForThePrimary))
        << status;
    if (m_artnet && Shell("command -v chromedriver")) {
        const std::string page = m_dir + "/page.log";
        // The browser is a phone elsewhere in truth; here it shares the two
        // cores with both bridges, so it runs at a lower priority.
        ChildProcess driver({"ip",
                             "netns",
                             "exec",
                             m_segment->Ns(1),
                             "nice",
                             "-n",
                             "10",
                             "python3",
                             VELDRIN_PAGE_DRIVER,
                             "http://127.0.0.1:8454/",
                             "wait",
                             std::string("backup, ") + kStandingByForThePrimary,
                             "15",
                             "size",
                             "390",
                             "844",
                             "shot",
                             m_dir + "/backup-standing-by.png",
                             "text",
                             "eval",
                             "(() => { const s = document.querySelector('.state'); return "
                             "s.textContent === 'Standing by \u2014 not sending' && "
                             "s.getBoundingClientRect().bottom <= innerHeight && "
                             "document.body.innerText.includes('Would send to'); })()"},
                            {}, page);
        EXPECT_EQ(0, driver.Wait(40000)) << ReadFile(page);
        EXPECT_NE(std::string::npos, ReadFile(page).find("0 takeovers")) << ReadFile(page);
        // Its first screen says it stands by and does not send, and where
        // it would send.
        EXPECT_NE(std::string::npos, ReadFile(page).find("\ntrue\n")) << ReadFile(page);
        KeepShot(m_dir + "/backup-standing-by.png");
    }
    // A console on the segment ends its own stream on the universe: that is
    // not the primary's end, and the backup stands by.
    if (!m_artnet) {
        ChildProcess ender({"ip", "netns", "exec", m_segment->Ns(2), "/usr/bin/python3",
                            VELDRIN_FORGE_PRIMARY, "sacn-end", "239.255.0.6", "05", "0", "eth0"},
                           {}, m_dir + "/ender.log");
        EXPECT_EQ(0, ender.Wait(10000)) << ReadFile(m_dir + "/ender.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(std::string::npos, ReadFile(Log(1)).find("sending (takeover"))
            << "another source's end of stream made the backup send\n"
            << ReadFile(Log(1));
    }
    // Starting a browser on these two cores stalls the whole machine for a
    // moment (the phone is another device in truth): the cadence is
    // measured from here.
    const double viewsSeen = Now();
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // A forger off the segment sends the universe from now on; the primary
    // is killed: the backup takes over all the same.
    ChildProcess forger(
        {"ip", "netns", "exec", m_segment->Ns(2), "/usr/bin/python3", VELDRIN_FORGE_PRIMARY,
         GetParam(), m_artnet ? kBackup : "239.255.0.6", "05", "8", "eth0"},
        {}, m_dir + "/forger.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double killed = Now();
    m_bridges[0]->Signal(SIGKILL);
    m_bridges[0]->Wait(5000);
    ASSERT_TRUE(WaitForLog(1, "primary not heard for 2.5 s: sending (takeover 1)", 8))
        << ReadFile(Log(1));
    // The takeover's burst goes alone before the next change.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    SetSlot257(1, 150);
    EXPECT_EQ(150, m_olad->WaitForLevel(oladUniverse, 256, 150, 5)) << m_olad->Log();
    status = BackupStatus();
    EXPECT_NE(std::string::npos, status.find("\"sending\": true, \"takeovers\": 1")) << status;
    EXPECT_NE(std::string::npos, status.find("\"text\": \"sending (primary silent since "))
        << status;
    if (m_artnet) PollTheBackup();
    EXPECT_EQ(0, forger.Wait(15000)) << ReadFile(m_dir + "/forger.log");

    // The backup's interface gone: nothing is sent; back: it sends again.
    const double unplugged = Now();
    m_buses[1].Unplug(0);
    ASSERT_TRUE(WaitForLog(1, "interface NOT connected: standing by", 5)) << ReadFile(Log(1));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double replugged = Now();
    m_buses[1].Replug(0);
    ASSERT_TRUE(WaitForLog(1, ": sending (takeover 2)", 12)) << ReadFile(Log(1));
    const double reconnected = Now();  // the link is retried every 5 s
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // The primary back: the backup steps back.
    SetSlot257(0, 150);
    const double restarted = Now();
    StartBridge(0);
    // Its interface, released by the killed one, may take a retry (5 s)
    // to connect: the primary's cadence is measured from there.
    ASSERT_TRUE(WaitForLog(0, "interface found", 12)) << ReadFile(Log(0));
    const double primaryConnected = Now();
    ASSERT_TRUE(WaitForLog(1, "primary heard again for 1 s: standing by", 10)) << ReadFile(Log(1));
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // The primary ends with SIGTERM: sACN ends its stream, and the backup
    // takes over at once; Art-Net has nothing to tell, so it is silence.
    const double terminated = Now();
    m_bridges[0]->Signal(SIGTERM);
    EXPECT_EQ(0, m_bridges[0]->Wait(5000));
    ASSERT_TRUE(WaitForLog(1, ": sending (takeover 3)", 8)) << ReadFile(Log(1));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double ended = Now();
    m_bridges[1]->Signal(SIGTERM);
    EXPECT_EQ(0, m_bridges[1]->Wait(5000));
    for (ChildProcess* c : {&capture, &backupCapture}) {
        c->Signal(SIGINT);
        c->Wait(10000);
    }

    // What reached the receiver, by source: DMX only (ArtDmx or sACN data).
    const std::vector<Arrival> arrivals = ReadCapture(pcap), heard = ReadCapture(atBackup);
    ASSERT_FALSE(arrivals.empty()) << ReadFile(m_dir + "/tshark.log");
    auto dmxIn = [&](const std::vector<Arrival>& capture, const std::string& source, double from,
                     double to, bool withEnds) {
        std::vector<double> times;
        for (const Arrival& a : capture) {
            const bool data = m_artnet ? a.opCode == 0x5000 : a.sacnData;
            if (a.source != source || !data || a.at < from || a.at > to) continue;
            if (a.terminated && !withEnds) continue;
            times.push_back(a.at);
        }
        return times;
    };
    auto dmx = [&](const std::string& source, double from, double to, bool withEnds) {
        return dmxIn(arrivals, source, from, to, withEnds);
    };
    const std::string log = ReadFile(Log(1));

    // Start: only the primary's packets.
    EXPECT_TRUE(dmx(kBackup, backupStarted, killed, true).empty()) << log;
    ASSERT_FALSE(dmx(kPrimary, backupStarted, killed, false).empty());
    // The forger's packets reached the segment; they did not count.
    EXPECT_FALSE(dmx("192.168.99.9", killed - 1, killed + 8, false).empty());

    // SIGKILL: the backup's first packet 2.5 to 3.5 s after the primary's last.
    const double primaryLast = dmx(kPrimary, backupStarted, killed + 0.1, true).back();
    const std::vector<double> takeover = dmx(kBackup, killed, unplugged, false);
    ASSERT_FALSE(takeover.empty()) << log;
    const double silence = takeover.front() - primaryLast;
    const std::string when = "the primary's last packet " + std::to_string(primaryLast - killed) +
                             " s after the kill, the backup's first " +
                             std::to_string(takeover.front() - killed) + " s after\n";
    EXPECT_GE(silence, 2.5) << when << log;
    EXPECT_LE(silence, 3.5) << when << log;
    // The burst of four first: four data packets in the first 200 ms.
    auto burstOf = [&](double first) { return dmx(kBackup, first, first + 0.2, false).size(); };
    EXPECT_EQ(4u, burstOf(takeover.front())) << "after SIGKILL";
    ASSERT_GE(takeover.size(), 4u);
    EXPECT_LE(takeover[3] - takeover[0], 0.15);

    // Unplugged: nothing at all, from half a second after to the replug.
    EXPECT_TRUE(dmx(kBackup, unplugged + 0.5, replugged, true).empty()) << log;
    EXPECT_FALSE(dmx(kBackup, replugged, restarted, false).empty()) << log;

    // The primary back: the backup's last packet within 1.5 s of its
    // hearing the primary's first. (The receiver may have had the primary's
    // a keep-alive earlier: with Art-Net to the nodes the primary finds the
    // receiver and the backup each after a random reply delay, and sends to
    // a node found on its next keep-alive.)
    const std::vector<double> primaryHeard = dmxIn(heard, kPrimary, restarted, terminated, false);
    ASSERT_FALSE(primaryHeard.empty());
    const std::vector<double> backupLast = dmxIn(heard, kBackup, restarted, terminated, false);
    double together = 0;
    if (!backupLast.empty()) together = backupLast.back() - primaryHeard.front();
    EXPECT_LE(together, 1.5) << log;
    const std::vector<double> primaryAgain = dmx(kPrimary, restarted, terminated, false);
    const std::vector<double> backupAgain = dmx(kBackup, restarted, terminated, false);
    ASSERT_FALSE(primaryAgain.empty());
    const double togetherAtReceiver =
        backupAgain.empty() ? 0 : backupAgain.back() - primaryAgain.front();
    if (!m_artnet) {
        // It ended its stream as it stepped back: three terminated packets.
        int ends = 0;
        for (const Arrival& a : arrivals) {
            ends += a.source == kBackup && a.terminated && a.at > restarted && a.at < terminated;
        }
        EXPECT_EQ(3, ends);
    }

    // SIGTERM: sACN's end is silence at once; Art-Net waits for the time-out.
    const std::vector<double> primaryEnd = dmx(kPrimary, restarted, terminated + 0.5, true);
    ASSERT_FALSE(primaryEnd.empty());
    const std::vector<double> again = dmx(kBackup, terminated, ended, false);
    ASSERT_FALSE(again.empty()) << log;
    EXPECT_EQ(4u, burstOf(again.front())) << "after SIGTERM";
    const double gap = again.front() - primaryEnd.back();
    if (m_artnet) {
        EXPECT_GE(gap, 2.5);
        EXPECT_LE(gap, 3.5);
    } else {
        EXPECT_LE(gap, 0.5) << log;
    }
    std::printf(
        "%s: first packet %.2f s after the primary's last (SIGKILL); the primary back: last packet "
        "%.2f s after hearing it (%.2f s together at the receiver); %.2f s after its SIGTERM\n",
        GetParam(), silence, together, togetherAtReceiver, gap);

    // Art-Net: the backup's replies, standing by and sending.
    if (m_artnet) {
        std::vector<int> disabled;
        for (const Arrival& a : arrivals) {
            if (a.source == kBackup && a.opCode == 0x2100 && a.inputDisabled >= 0)
                disabled.push_back(a.inputDisabled);
        }
        ASSERT_GE(disabled.size(), 2u);
        EXPECT_EQ(1, disabled.front()) << "standing by: the input is disabled";
        EXPECT_EQ(0, disabled.back()) << "sending";
    }

    // The cadence of both bridges, whole throughout their runs (under the
    // sanitizers the figures are told only).
    const auto steadyNow = std::chrono::steady_clock::now();
    const double epochNow = Now();
    auto steadyAt = [&](double epoch) {
        return steadyNow + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(epoch - epochNow));
    };
    const struct {
        int host;
        double from, to;
        bool mayBackOff;  // a first exchange refused: the interface is tried again after 5 s
    } runs[] = {{0, viewsSeen, killed, false},
                {0, primaryConnected + 0.1, terminated, true},
                {1, viewsSeen, unplugged, false},
                {1, reconnected, ended, false}};
    for (auto run : runs) {
        const auto times = m_devices[run.host]->DmxExchangeTimes();
        if (run.mayBackOff) {
            // The interface the killed primary held may refuse the new one's
            // first exchange: then its cadence counts from its first
            // exchange, if that came within the back-off.
            for (const auto& t : times) {
                if (t < steadyAt(run.from)) continue;
                const double late = std::chrono::duration<double>(t - steadyAt(run.from)).count();
                if (late > 0.1 && late < 5.5) run.from += late - 0.025;
                break;
            }
        }
        const dxCadence c = MeasureCadence(times, steadyAt(run.from), steadyAt(run.to));
        SCOPED_TRACE("host " + std::to_string(run.host));
        double longestGap = 0;
        for (size_t k = 1; k < times.size(); ++k) {
            if (times[k - 1] < steadyAt(run.from) || times[k] > steadyAt(run.to)) continue;
            longestGap = std::max(
                longestGap,
                std::chrono::duration<double, std::milli>(times[k] - times[k - 1]).count());
        }
        std::printf(
            "host %d, %.1f s from %.1f s: %zu exchanges, mean period %.4f ms, longest gap "
            "%.1f ms\n",
            run.host, run.to - run.from, run.from - backupStarted, c.exchanges, c.meanPeriodMs,
            longestGap);
        // 40 a second, whole: the window's edges may cut an exchange or two.
#ifndef VELDRIN_UNDER_SANITIZERS
        EXPECT_GE(static_cast<double>(c.exchanges), 40 * (run.to - run.from) - 3);
#endif
    }
}

// sACN: the backup's link is taken away and made again (a USB network
// adapter replugged): its membership of the universe's group went with the
// old link, and it joins again, so that the primary is heard again within
// 5 s and the backup stands by, rather than sending for good beside it.
TEST_P(BackupTest, HearsThePrimaryAgainAfterItsLinkIsMadeAgain) {
    if (m_artnet) GTEST_SKIP() << "a multicast group is sACN's";
    for (int host = 0; host < 2; ++host) {
        m_devices[host] = &m_buses[host].Plug();
        SetSlot257(host, 100);
    }
    StartBridge(0);
    StartBridge(1);
    auto waitForStatus = [&](const std::string& text, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        std::string status;
        do {
            status = BackupStatus();
            if (status.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << status;
        return false;
    };
    ASSERT_TRUE(waitForStatus(kStandingByForThePrimary, 15));

    ASSERT_TRUE(m_segment->Replug(1));
    const auto remade = std::chrono::steady_clock::now();
    // Heard again: the last packet heard is newer than the link.
    bool heard = false;
    double after = 0;
    while (!heard && after < 8) {
        const std::string status = BackupStatus();
        const size_t at = status.find("\"primary_heard_seconds_ago\": ");
        after = std::chrono::duration<double>(std::chrono::steady_clock::now() - remade).count();
        if (at != std::string::npos) {
            const double ago = std::atof(status.c_str() + at + 29);
            heard = ago < after - 0.1 && status.find("\"sending\": false") != std::string::npos;
        }
        if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("link made again: primary heard and standing by %.1f s after\n", after);
    EXPECT_TRUE(heard) << ReadFile(Log(1));
    EXPECT_LE(after, 6.0) << ReadFile(Log(1));  // heard within 5 s, a second steady if it sent
}

// A backup made from a copy of its primary's disk has the primary's sACN
// CID: receivers would see one source flickering between two streams. The
// backup tells it at error priority, naming the file to delete, says it in
// --status, and stands by, taking the packets for its primary's.
TEST_P(BackupTest, ACloneWithItsPrimarysCidIsToldAndStandsBy) {
    if (m_artnet) GTEST_SKIP() << "a CID is sACN's";
    for (int host = 0; host < 2; ++host) {
        m_devices[host] = &m_buses[host].Plug();
        SetSlot257(host, 100);
    }
    StartBridge(0);
    const std::string cid = m_dir + "/host0/veldrin-bridge/sacn-cid";
    for (int i = 0; i < 100 && ReadFile(cid).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(ReadFile(cid).empty());
    ASSERT_TRUE(Shell("mkdir -p " + m_dir + "/host1/veldrin-bridge && cp " + cid + " " + m_dir +
                      "/host1/veldrin-bridge/sacn-cid"));
    StartBridge(1);
    ASSERT_TRUE(
        WaitForLog(1, "error: another host sends with this bridge's sACN identity (CID)", 10))
        << ReadFile(Log(1));
    EXPECT_NE(std::string::npos,
              ReadFile(Log(1)).find("Delete " + m_dir + "/host1/veldrin-bridge/sacn-cid"))
        << ReadFile(Log(1));
    const std::string status = BackupStatus();
    EXPECT_NE(std::string::npos, status.find("\"cid_clash\": true")) << status;
    EXPECT_NE(std::string::npos, status.find("\"sending\": false")) << status;
    std::this_thread::sleep_for(std::chrono::seconds(4));  // past its time-out
    EXPECT_EQ(std::string::npos, ReadFile(Log(1)).find("sending (takeover")) << ReadFile(Log(1));
}

// Two backups of one primary (10.80.0.2 and .3): when it goes quiet, the
// one with the lower address sends and the other stands by, and neither
// flaps over the next 30 s.
TEST_P(BackupTest, OfTwoBackupsTheLowerAddressSendsAndNeitherFlaps) {
    for (int host = 0; host < 3; ++host) {
        m_devices[host] = &m_buses[host].Plug();
        SetSlot257(host, 100);
    }
    StartBridge(0);
    ASSERT_TRUE(WaitForLog(0, "interface found", 10)) << ReadFile(Log(0));
    StartBridge(1);
    StartBridge(2);
    for (int host : {1, 2}) {
        ASSERT_TRUE(WaitForLog(host, "backup: standing by while the primary is heard", 10))
            << ReadFile(Log(host));
    }
    // Past the time-outs and the primary's finding them as nodes.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    for (int host : {1, 2}) {
        ASSERT_EQ(std::string::npos, ReadFile(Log(host)).find("sending (takeover"))
            << ReadFile(Log(host));
    }

    m_bridges[0]->Signal(SIGKILL);
    ASSERT_TRUE(WaitForLog(1, ": sending (takeover 1)", 10)) << ReadFile(Log(1));
    std::this_thread::sleep_for(std::chrono::seconds(30));
    const std::string lower = ReadFile(Log(1)), higher = ReadFile(Log(2));
    EXPECT_EQ(1, Count(lower, "sending (takeover")) << lower;
    EXPECT_EQ(0, Count(lower, "heard again")) << lower;
    // The higher one took over at most once, at the same moment, and stepped
    // back on hearing the lower.
    EXPECT_LE(Count(higher, "sending (takeover"), 1) << higher;
    EXPECT_EQ(Count(higher, "sending (takeover"), Count(higher, "heard again")) << higher;
    const std::string lowerStatus = BackupStatus(1), higherStatus = BackupStatus(2);
    EXPECT_NE(std::string::npos, lowerStatus.find("\"sending\": true")) << lowerStatus;
    EXPECT_NE(std::string::npos, higherStatus.find("\"sending\": false")) << higherStatus;
}

// Another program on the backup's host that listens on the protocol's port
// may be given the primary's unicast instead of the backup: the backup says
// so at warning priority, once, and says when the program has gone.
TEST_P(BackupTest, AnotherProgramOnItsPortIsTold) {
    m_devices[1] = &m_buses[1].Plug();
    SetSlot257(1, 100);
    StartBridge(1);
    ASSERT_TRUE(WaitForLog(1, "backup: standing by while the primary is heard", 10))
        << ReadFile(Log(1));
    const std::string port = m_artnet ? "6454" : "5568";
    {
        ChildProcess neighbour({"ip", "netns", "exec", m_segment->Ns(1), "/usr/bin/python3", "-c",
                                "import socket, time\n"
                                "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                                "s.bind(('0.0.0.0', " +
                                    port + "))\ntime.sleep(60)\n"},
                               {});
        ASSERT_TRUE(WaitForLog(
            1, "warning: another program on this machine listens on UDP port " + port, 15))
            << ReadFile(Log(1));
    }
    ASSERT_TRUE(WaitForLog(1, "the other program on UDP port " + port + " has gone", 15))
        << ReadFile(Log(1));
    EXPECT_EQ(1, Count(ReadFile(Log(1)), "warning: another program on this machine"))
        << ReadFile(Log(1));
}

INSTANTIATE_TEST_SUITE_P(Protocols, BackupTest, testing::Values("artnet", "sacn"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
