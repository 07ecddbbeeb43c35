// The headless bridge as a service runs it: no X server, real libusb against
// an interface emulated by umockdev, real Art-Net on 127.0.0.1:6454, its log
// read from its output, and signals to end it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/ArtnetArrivals.h"
#include "tests/support/Cadence.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatedUsb.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpReceiver.h"

namespace {

typedef std::chrono::steady_clock Clock;

std::vector<uint8_t> Frame(uint8_t seed) {
    std::vector<uint8_t> values(512);
    for (int i = 0; i < 512; ++i) values[i] = static_cast<uint8_t>(i * 3 + seed);
    return values;
}

class HeadlessProgramTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_receiver.IsOpen());
        char dir[] = "/tmp/veldrin-headless.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        m_dir = dir;
    }
    void TearDown() override {
        m_program.reset();
        const std::string cleanup = "rm -rf " + m_dir;
        if (system(cleanup.c_str()) != 0) ADD_FAILURE() << "cleanup failed";
    }

    std::map<std::string, std::string> Environment() const {
        std::string asan = "verify_asan_link_order=0";
        if (const char* existing = getenv("ASAN_OPTIONS")) asan += std::string(":") + existing;
        // No DISPLAY at all: the bridge must not need an X server.
        return {{"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""},
                {"XDG_CONFIG_HOME", m_dir},
                // The status socket in the test's own folder.
                {"XDG_RUNTIME_DIR", m_dir},
                {"LD_PRELOAD", "libumockdev-preload.so.0"},
                {"UMOCKDEV_DIR", m_bus.Directory()},
                {"ASAN_OPTIONS", asan}};
    }

    // `prefix` runs the bridge through another program (setpriv); `more`
    // adds to its environment.
    void Start(const std::vector<std::string>& args = {},
               const std::vector<std::string>& prefix = {},
               const std::map<std::string, std::string>& more = {}) {
        std::vector<std::string> argv = prefix;
        argv.push_back(VELDRIN_BRIDGE);
        argv.insert(argv.end(), args.begin(), args.end());
        std::map<std::string, std::string> environment = Environment();
        for (const auto& e : more) environment[e.first] = e.second;
        m_program.reset(new ChildProcess(argv, environment, m_dir + "/log"));
        ASSERT_TRUE(m_program->Started());
    }

    std::string Log() const { return ReadFile(m_dir + "/log"); }

    // The ticks the bridge's log says it skipped (it tells once a minute).
    long SkippedTicksLogged() const {
        const std::string log = Log();
        size_t at = log.find(" of 25 ms skipped");
        if (at == std::string::npos) return 0;
        at = log.rfind(" tick", at);
        const size_t number = log.rfind(' ', at - 1);
        return std::stol(log.substr(number + 1, at - number - 1));
    }

    // Waits until the log holds `text` `times` times.
    bool WaitForLog(const std::string& text, int times, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            const std::string log = Log();
            int found = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
                ++found;
            }
            if (found >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    typedef ArtnetArrival Arrival;

    std::vector<Arrival> Collect(int ms) { return CollectArrivals(m_receiver, ms); }

    static void ExpectPacket(const Arrival& a, uint8_t universe, const std::vector<uint8_t>& dmx) {
        ExpectArtDmx(a, universe, dmx);
    }

    EmulatedUsbBus m_bus;
    UdpReceiver m_receiver{"127.0.0.1", 6454};
    std::string m_dir;
    std::unique_ptr<ChildProcess> m_program;
};

TEST_F(HeadlessProgramTest, BurstThenKeepAlivesWithoutAnXServer) {
    EmulatedInterface& device = m_bus.Plug();
    device.SetDmx(Frame(3));
    Start();

    std::vector<uint8_t> first;
    ASSERT_TRUE(m_receiver.Receive(&first, 20000)) << "no Art-Net; log:\n" << Log();
    std::vector<Arrival> packets = {{Clock::now(), first}};
    const auto rest = Collect(3500);
    packets.insert(packets.end(), rest.begin(), rest.end());

    for (const Arrival& p : packets) ExpectPacket(p, 0xFF, Frame(3));
    ASSERT_GE(packets.size(), 6u);
    EXPECT_LT(Seconds(packets[3].at - packets[0].at), 0.5);  // the burst of four
    const double keepAlive = Seconds(packets[4].at - packets[3].at);
    EXPECT_GT(keepAlive, 0.6);
    EXPECT_LT(keepAlive, 2.5);
    EXPECT_LE(packets.size(), 4u + 4u);  // then about one a second

    ASSERT_TRUE(WaitForLog("interface found, firmware version 12.34", 1, 5000)) << Log();
    EXPECT_NE(std::string::npos, Log().find("universe 0:15:15")) << Log();
    EXPECT_NE(std::string::npos, Log().find("destination 127.0.0.1")) << Log();
    EXPECT_TRUE(m_program->Running());
}

// Standard output that nobody reads (a stalled journal, a pipe into a
// stopped pager, a terminal after Ctrl-S) holds up no tick: the pipe is full
// before the bridge starts and is not read for 12 s. Eight sections, one of
// them on the interface, each tell a line a second: more than the log's
// queue holds in that time, so lines are dropped, and the log says how many.
TEST_F(HeadlessProgramTest, AStandardOutputThatNobodyReadsHoldsUpNoTick) {
    EmulatedInterface& device = m_bus.Plug();
    device.SetDmx(Frame(1));
    std::string config =
        "address=127.0.0.1\nverbose=1\n[interface desk]\nmatch=any\nuniverse=0:0:5\n";
    for (int i = 1; i < 8; ++i) {
        config += "[interface absent" + std::to_string(i) + "]\nmatch=serial:ABSENT" +
                  std::to_string(i) + "\nuniverse=0:0:" + std::to_string(5 + i) + "\n";
    }
    std::ofstream(m_dir + "/bridge.conf") << config;

    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    ASSERT_EQ(4096, fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096));
    // Filled without waiting, then made blocking again: the bridge's writes
    // block as on any full pipe.
    fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
    const std::string filler(512, 'x');
    while (write(pipeEnds[1], filler.data(), filler.size()) > 0) {
    }
    fcntl(pipeEnds[1], F_SETFL, 0);
    const auto started = Clock::now();
    m_program.reset(new ChildProcess({VELDRIN_BRIDGE, "--config", m_dir + "/bridge.conf"},
                                     Environment(), pipeEnds[1], m_dir + "/stderr"));
    close(pipeEnds[1]);
    ASSERT_TRUE(m_program->Started());

    ArtnetArrival first;
    ASSERT_TRUE(WaitForArrival(m_receiver, 20000, &first)) << ReadFile(m_dir + "/stderr");
    const auto from = Clock::now();
    CollectArrivals(m_receiver, 1200);  // the first frame's burst and keep-alive
    // Three changes, each sent as a burst of four at once.
    for (uint8_t seed : {10, 20, 30}) {
        device.SetDmx(Frame(seed));
        const std::vector<Arrival> arrivals = Collect(800);
        std::vector<Arrival> burst;
        for (const Arrival& a : arrivals) {
            if (a.bytes.size() == 530 && a.bytes[14] == 0x05 &&
                std::equal(a.bytes.begin() + 18, a.bytes.end(), Frame(seed).begin())) {
                burst.push_back(a);
            }
        }
        ASSERT_EQ(4u, burst.size()) << "change " << int(seed);
        EXPECT_LT(Seconds(burst.back().at - burst.front().at), 0.3);
    }
    std::this_thread::sleep_until(started + std::chrono::seconds(12));
    const auto to = Clock::now();

    const auto times = device.DmxExchangeTimes();
    const dxCadence cadence = MeasureCadence(times, from, to);
    double longestGapMs = 0;
    for (size_t k = 1; k < times.size(); ++k) {
        if (times[k - 1] < from || times[k] > to) continue;
        longestGapMs =
            std::max(longestGapMs,
                     std::chrono::duration<double, std::milli>(times[k] - times[k - 1]).count());
    }
    const double seconds = Seconds(to - from);
    std::printf(
        "stdout blocked: %zu exchanges in %.2f s, mean period %.4f ms, longest gap %.1f ms\n",
        cadence.exchanges, seconds, cadence.meanPeriodMs, longestGapMs);
#ifndef VELDRIN_UNDER_SANITIZERS
    EXPECT_GE(static_cast<double>(cadence.exchanges), 40 * seconds - 3);
    EXPECT_LE(longestGapMs, 60.0);
#else
    EXPECT_GE(static_cast<double>(cadence.exchanges), 40 * seconds * 0.9);
    EXPECT_LE(longestGapMs, 250.0);
#endif

    // Read at last: the queued lines come, and one says how many were dropped.
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    std::string log;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (log.find("log lines dropped") == std::string::npos && Clock::now() < deadline) {
        char buffer[4096];
        const ssize_t n = read(pipeEnds[0], buffer, sizeof(buffer));
        if (n > 0) {
            log.append(buffer, static_cast<size_t>(n));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    close(pipeEnds[0]);
    EXPECT_NE(std::string::npos, log.find("log lines dropped: the log's output was not being read"))
        << log.substr(log.find_first_not_of('x') == std::string::npos ? log.size()
                                                                      : log.find_first_not_of('x'));
    m_program->Signal(SIGTERM);
    EXPECT_EQ(0, m_program->Wait(10000));
}

TEST_F(HeadlessProgramTest, UnplugAndReplugAreLoggedAndRecovered) {
    EmulatedInterface& device = m_bus.Plug();
    device.SetDmx(Frame(5));
    Start();
    ASSERT_TRUE(WaitForLog("interface found", 1, 20000)) << Log();
    Collect(300);

    m_bus.Unplug(0);
    ASSERT_TRUE(WaitForLog("interface lost", 1, 5000)) << Log();
    Collect(300);  // a packet already on its way may still arrive
    EXPECT_TRUE(Collect(1500).empty()) << "packets while the interface is unplugged";

    m_bus.Replug(0);
    ASSERT_TRUE(WaitForLog("interface found", 2, 12000)) << Log();
    std::vector<uint8_t> resumed;
    ASSERT_TRUE(m_receiver.Receive(&resumed, 3000));
    ExpectPacket({Clock::now(), resumed}, 0xFF, Frame(5));
}

TEST_F(HeadlessProgramTest, SigtermEndsWithStatusZeroAndLeavesTheSettingsAlone) {
    const std::string settings = m_dir + "/VeldrinInterface.conf";
    const std::string stored = "SendAddress=127.0.0.2\nSendUniverse=0A\n";
    std::ofstream(settings) << stored;
    struct stat before = {};
    ASSERT_EQ(0, stat(settings.c_str(), &before));

    EmulatedInterface& device = m_bus.Plug();
    device.SetDmx(Frame(7));
    // The overrides win for this run: the stored destination would not reach us.
    Start({"--address", "127.0.0.1", "--universe", "05", "--verbose"});
    std::vector<uint8_t> first;
    ASSERT_TRUE(m_receiver.Receive(&first, 20000)) << Log();
    ExpectPacket({Clock::now(), first}, 0x05, Frame(7));
    ASSERT_TRUE(WaitForLog(" packets sent, ", 1, 3000)) << Log();

    const auto signalled = Clock::now();
    m_program->Signal(SIGTERM);
    EXPECT_EQ(0, m_program->Wait(5000)) << Log();
    EXPECT_LT(Seconds(Clock::now() - signalled), 1.0);
    EXPECT_NE(std::string::npos, Log().find("stopped")) << Log();

    EXPECT_EQ(stored, ReadFile(settings));
    struct stat after = {};
    ASSERT_EQ(0, stat(settings.c_str(), &after));
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

// The interface is there, but its device node is root's alone, and the
// bridge runs as another user: the log says where it is, why it cannot be
// opened, and what to check, once.
TEST_F(HeadlessProgramTest, AnInterfaceThatCannotBeOpenedIsToldWithWhereWhyAndWhatToCheck) {
    if (geteuid() != 0 || system("command -v setpriv >/dev/null") != 0) {
        GTEST_SKIP() << "needs root and setpriv, to run the bridge as another user";
    }
    m_bus.Plug();
    const std::string bed = m_bus.Directory();
    // Everything of the bed for everyone (umockdev's event socket too), but the
    // device node.
    ASSERT_EQ(0, system(("chmod -R a+rwX " + bed + " " + m_dir).c_str()));
    ASSERT_EQ(0, chmod((bed + "/dev/bus/usb/001/002").c_str(), 0600));
    Start({"--address", "127.0.0.1"},
          {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_TRUE(WaitForLog("cannot be opened", 1, 10000)) << Log();
    const std::string log = Log();
    EXPECT_NE(std::string::npos,
              log.find("warning: interface present at /dev/bus/usb/001/002 (bus 001, device 002) "
                       "but it cannot be opened: Access denied (insufficient permissions) "
                       "(LIBUSB_ERROR_ACCESS). Check that the udev rule "
                       "70-veldrin-interface.rules is installed"))
        << log;
    EXPECT_NE(std::string::npos, log.find("this user is in group veldrin")) << log;
    EXPECT_EQ(std::string::npos, log.find("no interface found yet")) << log;
    // Tried again every 5 s, told once.
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    EXPECT_TRUE(WaitForLog("cannot be opened", 1, 100));
    EXPECT_FALSE(WaitForLog("cannot be opened", 2, 100)) << Log();
}

// What systemd would receive on its notification socket: one datagram per
// notification, each as it came.
class NotifySocket {
  public:
    explicit NotifySocket(const std::string& path) : m_path(path) {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~NotifySocket() {
        close(m_fd);
        unlink(m_path.c_str());
    }
    bool Bound() const { return m_bound; }

    struct Message {
        Clock::time_point at;
        std::string text;
    };
    // Everything that arrives within `ms`.
    std::vector<Message> Collect(int ms) {
        std::vector<Message> all;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        timeval wait = {0, 20000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        while (Clock::now() < end) {
            char buffer[4096];
            const ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
            if (n > 0) all.push_back({Clock::now(), std::string(buffer, static_cast<size_t>(n))});
        }
        return all;
    }

  private:
    std::string m_path;
    int m_fd = -1;
    bool m_bound = false;
};

bool Contains(const std::vector<NotifySocket::Message>& messages, const std::string& text) {
    for (const auto& m : messages) {
        if (m.text.find(text) != std::string::npos) return true;
    }
    return false;
}

// Run as a Type=notify service with a watchdog: ready once set up, its state
// in STATUS=, the watchdog fed at least once a second; SIGHUP after the
// config file changed brings the new universe, keeps the process and the USB
// link; SIGTERM ends it with STOPPING=1.
TEST_F(HeadlessProgramTest, NotifiesSystemdFeedsTheWatchdogAndReloadsOnSighup) {
    EmulatedInterface& device = m_bus.Plug();
    device.SetDmx(Frame(5));
    const std::string config = m_dir + "/veldrin-bridge.conf";
    std::ofstream(config) << "SendAddress=127.0.0.1\nSendUniverse=03\n";
    NotifySocket notify(m_dir + "/notify");
    ASSERT_TRUE(notify.Bound());
    Start(
        {"--config", config}, {},
        {{"NOTIFY_SOCKET", m_dir + "/notify"}, {"WATCHDOG_USEC", "3000000"}, {"WATCHDOG_PID", ""}});

    const auto started = notify.Collect(3000);
    ASSERT_FALSE(started.empty()) << Log();
    EXPECT_EQ(0u, started.front().text.find("READY=1\nSTATUS=")) << started.front().text;
    EXPECT_TRUE(Contains(started, "STATUS=Connected, universe 0:0:3, sending to 127.0.0.1"))
        << Log();
    std::vector<Clock::time_point> fed;
    for (const auto& m : started) {
        if (m.text == "WATCHDOG=1") fed.push_back(m.at);
    }
    ASSERT_GE(fed.size(), 2u);
    for (size_t i = 1; i < fed.size(); ++i) {
        EXPECT_LE(fed[i] - fed[i - 1], std::chrono::milliseconds(1100))
            << "the watchdog went hungry";
    }
    m_receiver.Drain();
    const int connects = device.VendorRequests();

    std::ofstream(config, std::ios::trunc) << "SendAddress=127.0.0.1\nSendUniverse=07\n";
    m_program->Signal(SIGHUP);
    const auto reloaded = notify.Collect(2000);
    EXPECT_TRUE(Contains(reloaded, "RELOADING=1"));
    EXPECT_TRUE(Contains(reloaded, "READY=1"));
    EXPECT_TRUE(Contains(reloaded, "universe 0:0:7")) << Log();
    ASSERT_TRUE(m_program->Running()) << Log();
    std::vector<uint8_t> packet;
    bool newUniverse = false;
    for (int i = 0; i < 10 && !newUniverse; ++i) {
        newUniverse = m_receiver.Receive(&packet, 500) && packet.size() == 530 && packet[14] == 7;
    }
    EXPECT_TRUE(newUniverse) << Log();
    EXPECT_EQ(connects, device.VendorRequests()) << "the USB link was opened again";
    EXPECT_NE(std::string::npos, Log().find("reloaded " + config)) << Log();
    EXPECT_NE(std::string::npos, Log().find("universe 0:0:7 (port address 7)")) << Log();

    m_program->Signal(SIGTERM);
    EXPECT_EQ(0, m_program->Wait(3000));
    EXPECT_TRUE(Contains(notify.Collect(300), "STOPPING=1"));
}

// With standard output going to the journal (JOURNAL_STREAM names it), each
// line carries its priority; elsewhere lines stay plain.
TEST_F(HeadlessProgramTest, LinesCarryJournalPrioritiesOnlyWhenWritingToTheJournal) {
    m_bus.Plug();
    const std::string config = m_dir + "/veldrin-bridge.conf";
    std::ofstream(config) << "SendAddress=127.0.0.1\nSendUniverse=ZZ\n";
    const std::string unsafe = "--status-socket=" + m_dir + "/missing/folder/status";
    auto journalStream = [this] {
        std::remove((m_dir + "/log").c_str());
        std::ofstream(m_dir + "/log");
        struct stat log = {};
        EXPECT_EQ(0, stat((m_dir + "/log").c_str(), &log));
        return std::to_string(log.st_dev) + ":" + std::to_string(log.st_ino);
    };
    // A config file that does not read as written: errors, and no bridge.
    Start({"--config", config}, {}, {{"JOURNAL_STREAM", journalStream()}});
    EXPECT_EQ(2, m_program->Wait(5000));
    std::vector<std::string> all = ReadLines(m_dir + "/log");
    ASSERT_EQ(2u, all.size()) << Log();
    EXPECT_EQ("<3>error: " + config + ":2: SendUniverse=ZZ is not one or two hexadecimal digits",
              all[0]);
    EXPECT_EQ("<3>error: " + config + " cannot be used as written", all[1]);

    std::ofstream(config, std::ios::trunc) << "SendAddress=127.0.0.1\nSendUniverse=00\n";
    Start({"--config", config, unsafe}, {}, {{"JOURNAL_STREAM", journalStream()}});
    ASSERT_TRUE(WaitForLog("interface found", 1, 5000)) << Log();
    m_program->Signal(SIGTERM);
    ASSERT_EQ(0, m_program->Wait(3000));
    all = ReadLines(m_dir + "/log");
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(0u,
              all[0].find("<4>warning: no status socket at " + m_dir + "/missing/folder/status"))
        << all[0];
    // The web page's line may come before or after it: they are told from two threads.
    EXPECT_NE(all.end(), std::find(all.begin(), all.end(), "<6>universe 0:0:0 (port address 0)"))
        << Log();
    for (const std::string& l : all) EXPECT_EQ('<', l[0]) << l;

    // Elsewhere, plain.
    std::remove((m_dir + "/log").c_str());
    Start({"--config", config, unsafe}, {}, {{"JOURNAL_STREAM", "1:2"}});
    ASSERT_TRUE(WaitForLog("interface found", 1, 5000)) << Log();
    EXPECT_EQ(0u, Log().find("warning: ")) << Log();
}

// The bridge in a network namespace with loopback alone, multicast routed
// there, so that what it sends (sACN to its group, polls for nodes) never
// leaves this machine. Needs root; without, the tests below are skipped.
const std::vector<std::string> kOwnNetwork = {
    "unshare",
    "--net",
    "sh",
    "-c",
    "ip link set lo up multicast on && ip route add 224.0.0.0/4 dev lo && exec \"$@\"",
    "sh"};

bool CanHaveOwnNetwork() {
    return geteuid() == 0 && system("command -v unshare >/dev/null") == 0;
}

// The running bridge's first interface, as --status gives it: the Art-Net
// output, whether sACN goes, and the datagrams of each that left.
struct Sending {
    std::string artnet;
    bool sacn = false;
    long artnetSent = -1, sacnSent = -1;
};

class ServiceOutputsTest : public HeadlessProgramTest {
  protected:
    // Asked again for up to 10 s while the answer does not come or read: a
    // loaded machine may keep a just-started bridge from answering at once.
    Sending Status() {
        Sending s;
        for (int attempt = 0; attempt < 20; ++attempt) {
            int status = -1;
            const std::string out =
                RunCommand({"sh", "-c",
                            std::string(VELDRIN_BRIDGE) +
                                " --status | python3 -c \"import json,sys;i=json.load(sys.stdin)"
                                "['interfaces'][0];print(i['artnet'], i['sacn'] is not None, "
                                "i['artnet_packets_sent'], i['sacn_packets_sent'])\""},
                           {{"XDG_RUNTIME_DIR", m_dir}}, &status);
            char artnet[16] = {}, sacn[8] = {};
            if (std::sscanf(out.c_str(), "%15s %7s %ld %ld", artnet, sacn, &s.artnetSent,
                            &s.sacnSent) == 4) {
                s.artnet = artnet;
                s.sacn = std::string(sacn) == "True";
                return s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return s;
    }
    int Count(const std::string& text) const {
        const std::string log = Log();
        int found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++found;
        }
        return found;
    }
    // Until READY=1 comes, for up to 5 s.
    static bool Ready(NotifySocket& notify) {
        for (int i = 0; i < 25; ++i) {
            if (Contains(notify.Collect(200), "READY=1")) return true;
        }
        return false;
    }
    std::string WriteConfig(const std::string& text) {
        const std::string config = m_dir + "/veldrin-bridge.conf";
        std::ofstream(config, std::ios::trunc) << text;
        return config;
    }
};

// Every kind of address with every protocol starts, says READY, and sends
// what it should: "nodes" is an Art-Net choice, so with sACN alone it sends
// sACN to the universe's group.
TEST_F(ServiceOutputsTest, EveryAddressWithEveryProtocolStartsAndSends) {
    if (!CanHaveOwnNetwork()) GTEST_SKIP() << "needs root and unshare";
    m_bus.Plug().SetDmx(Frame(1));
    const struct {
        const char* address;
        const char* protocol;
        const char* artnet;  // what --status says of Art-Net
        bool artnetSends;
        bool sacn;
    } cases[] = {
        {"127.0.0.1", "artnet", "address", true, false},
        {"127.0.0.1", "sacn", "none", false, true},
        {"127.0.0.1", "both", "address", true, true},
        {"localhost", "artnet", "address", true, false},
        {"localhost", "sacn", "none", false, true},
        {"localhost", "both", "address", true, true},
        {"nodes", "artnet", "nodes", false, false},
        {"nodes", "sacn", "none", false, true},
        {"nodes", "both", "nodes", false, true},
        {"127.255.255.255", "artnet", "address", true, false},
        {"127.255.255.255", "sacn", "none", false, true},
        {"127.255.255.255", "both", "address", true, true},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.address) + " with " + c.protocol;
        SCOPED_TRACE(what);
        const std::string config = WriteConfig("SendAddress=" + std::string(c.address) +
                                               "\nSendUniverse=05\nprotocol=" + c.protocol + "\n");
        NotifySocket notify(m_dir + "/notify");
        ASSERT_TRUE(notify.Bound());
        std::remove((m_dir + "/log").c_str());
        Start({"--config", config}, kOwnNetwork, {{"NOTIFY_SOCKET", m_dir + "/notify"}});
        EXPECT_TRUE(Ready(notify)) << Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        const Sending s = Status();
        EXPECT_TRUE(m_program->Running()) << Log();
        EXPECT_EQ(c.artnet, s.artnet) << Log();
        EXPECT_EQ(c.sacn, s.sacn);
        if (c.artnetSends) {
            EXPECT_GT(s.artnetSent, 0) << Log();
        }
        if (!c.artnetSends) {
            EXPECT_EQ(0, s.artnetSent) << Log();
        }
        if (c.sacn) {
            EXPECT_GT(s.sacnSent, 0) << Log();
        }
        m_program->Signal(SIGTERM);
        EXPECT_EQ(0, m_program->Wait(5000)) << Log();
    }
}

// A reload that fails changes nothing, from every output: a multicast
// interface this machine does not have, a value that does not parse, a
// file that cannot be read. The bridge runs on, sending as before, and the
// log says what was refused. Under the sanitizers, a sink left pointing at
// an output that has gone is caught here.
TEST_F(ServiceOutputsTest, AReloadThatFailsKeepsEveryOutputRunning) {
    if (!CanHaveOwnNetwork()) GTEST_SKIP() << "needs root and unshare";
    m_bus.Plug().SetDmx(Frame(2));
    const struct {
        const char* what;
        const char* config;
        bool artnet, sacn;
    } outputs[] = {
        {"address", "SendAddress=127.0.0.1\nSendUniverse=05\n", true, false},
        {"nodes", "SendAddress=nodes\nSendUniverse=05\n", false, false},
        {"sACN", "SendAddress=127.0.0.1\nSendUniverse=05\nprotocol=sacn\n", false, true},
        {"both", "SendAddress=nodes\nSendUniverse=05\nprotocol=both\n", false, true},
    };
    const struct {
        const char* what;
        const char* config;  // empty: the file is gone
        const char* said;
    } reloads[] = {
        {"a multicast interface that is not here",
         "SendAddress=nodes\nSendUniverse=07\nprotocol=sacn\nmulticast-interface=10.99.99.99\n",
         "error: --multicast-interface 10.99.99.99: this machine has no such address; keeping "
         "the running settings"},
        {"a universe that does not parse", "SendAddress=127.0.0.1\nSendUniverse=ZZ\n",
         ":2: SendUniverse=ZZ is not one or two hexadecimal digits"},
        {"a file that cannot be read", "", "error: cannot read "},
    };
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.what);
        const std::string config = WriteConfig(output.config);
        std::remove((m_dir + "/log").c_str());
        Start({"--config", config}, kOwnNetwork);
        ASSERT_TRUE(WaitForLog("interface found", 1, 10000)) << Log();
        const std::string artnetBefore = Status().artnet;
        for (const auto& reload : reloads) {
            SCOPED_TRACE(reload.what);
            if (reload.config[0] == '\0') {
                std::remove(config.c_str());
            } else {
                WriteConfig(reload.config);
            }
            const Sending before = Status();
            const int said = Count(reload.said);
            m_program->Signal(SIGHUP);
            EXPECT_TRUE(WaitForLog(reload.said, said + 1, 3000)) << Log();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ASSERT_TRUE(m_program->Running()) << Log();
            const Sending after = Status();
            EXPECT_EQ(artnetBefore, after.artnet);
            EXPECT_EQ(output.sacn, after.sacn);
            if (output.artnet) {
                EXPECT_GT(after.artnetSent, before.artnetSent) << Log();
            }
            if (output.sacn) {
                EXPECT_GT(after.sacnSent, before.sacnSent) << Log();
            }
            WriteConfig(output.config);
        }
        EXPECT_EQ(std::string::npos, Log().find("reloaded")) << Log();
        m_program->Signal(SIGTERM);
        EXPECT_EQ(0, m_program->Wait(5000)) << Log();
    }
}

// A stream ends where it went: a change of address alone ends the old
// receiver's stream, and a change of address and universe ends the old
// universe at the old receiver, before anything goes to the new one.
TEST_F(ServiceOutputsTest, AnSacnStreamEndsAtTheReceiverItWentTo) {
    m_bus.Plug().SetDmx(Frame(3));
    UdpReceiver first("127.0.0.2", 5568), second("127.0.0.3", 5568);
    ASSERT_TRUE(first.IsOpen() && second.IsOpen());
    const std::string config =
        WriteConfig("SendAddress=127.0.0.2\nSendUniverse=05\nprotocol=sacn\n");
    Start({"--config", config});
    ASSERT_TRUE(WaitForLog("interface found", 1, 10000)) << Log();
    std::vector<uint8_t> packet;
    ASSERT_TRUE(first.Receive(&packet, 3000));
    // Stream_Terminated (options bit 6) on universe `universe`, as received.
    auto terminations = [](UdpReceiver& r, int universe) {
        int count = 0;
        for (const auto& p : r.Drain()) {
            if (p.size() > 114 && (p[112] & 0x40) != 0 && ((p[113] << 8) | p[114]) == universe) {
                ++count;
            }
        }
        return count;
    };
    first.Drain();

    WriteConfig("SendAddress=127.0.0.3\nSendUniverse=05\nprotocol=sacn\n");
    m_program->Signal(SIGHUP);
    ASSERT_TRUE(second.Receive(&packet, 3000)) << Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(3, terminations(first, 6)) << "the old receiver was not told";
    EXPECT_EQ(0, terminations(second, 6));

    WriteConfig("SendAddress=127.0.0.2\nSendUniverse=06\nprotocol=sacn\n");
    m_program->Signal(SIGHUP);
    ASSERT_TRUE(first.Receive(&packet, 3000)) << Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(3, terminations(second, 6)) << "the old universe did not end where it went";
    EXPECT_EQ(0, terminations(first, 6));
    EXPECT_EQ(0, terminations(first, 7));
}

// A config's faults each named with their remedy, by --check-config and at
// start: status and message for each text.
TEST_F(ServiceOutputsTest, ConfigFaultsNameTheirRemedy) {
    if (!CanHaveOwnNetwork()) GTEST_SKIP() << "needs root and unshare";
    // A network namespace with loopback alone and no route at all: a box with
    // a static address and no default route, as far as multicast goes.
    const std::vector<std::string> noRoute = {
        "unshare", "--net", "sh", "-c", "ip link set lo up && exec \"$@\"", "sh"};
    const struct {
        const char* what;
        const char* config;
        std::vector<std::string> args;  // after --check-config FILE
        bool withoutRoutes;
        int status;
        const char* said;
        const char* notSaid;
    } cases[] = {
        {"a misspelt section",
         "[interfaces x]\nmatch=any\n",
         {},
         false,
         2,
         "unknown section [interfaces x] (a section is [interface NAME])",
         "Key=value"},
        {"a bridge-wide key in a section",
         "[interface a]\nmatch=any\nhttp=off\n",
         {},
         false,
         2,
         "http= is for the whole bridge: put it above the first [interface] section",
         nullptr},
        {"--address with sections",
         "[interface a]\nmatch=any\n",
         {"--address", "10.0.0.1"},
         false,
         2,
         "has them: set address= and universe= in its sections instead",
         "cannot read"},
        {"sACN to the broadcast address",
         "protocol=sacn\naddress=255.255.255.255\n",
         {},
         false,
         2,
         "sACN goes to a multicast group or to one host, never to a broadcast address, and "
         "255.255.255.255 is one",
         nullptr},
        {"sACN with no route to its group",
         "protocol=sacn\nuniverse=0:0:5\n",
         {},
         true,
         0,
         "warning: this machine has no route to sACN's multicast group 239.255.0.6 (universe 6), "
         "so nothing would be sent: name the network interface to send from with "
         "multicast-interface=ADDRESS",
         nullptr},
        {"sACN with no route, its interface named",
         "protocol=sacn\nuniverse=0:0:5\nmulticast-interface=127.0.0.1\n",
         {},
         true,
         0,
         "is good",
         "no route"},
        {"sACN with a route",
         "protocol=sacn\nuniverse=0:0:5\n",
         {},
         false,
         0,
         "is good",
         "no route"},
        {"per-address priority without sACN",
         "protocol=artnet\naddress-priority=1-96:150\n",
         {},
         false,
         2,
         "address-priority= is sACN's (START code 0xDD) and this sends Art-Net only, which has "
         "no per-address priority: send protocol=sacn or protocol=both",
         nullptr},
        {"a sync universe in a section",
         "protocol=sacn\n[interface a]\nmatch=any\nsync-universe=7000\n",
         {},
         false,
         2,
         "sync-universe= is for the whole bridge: put it above the first [interface] section",
         nullptr},
        {"synchronization and per-address priority",
         "protocol=both\nsync-universe=7000\nartsync=on\naddress-priority=1-96:150\n",
         {},
         false,
         0,
         "address priority 1-96:150\nsynchronization: sACN sync universe 7000 (forced), ArtSync\n",
         nullptr},
        {"a backup and the rule of its primary",
         "protocol=sacn\nrole=backup\n",
         {},
         false,
         0,
         "backup: sends only after 2.5 s without its primary, any source that covers its slots "
         "at its priority or above (name one with primary=ADDRESS)",
         nullptr},
        {"a backup whose primary is named",
         "protocol=sacn\nrole=backup\nprimary=10.0.0.1\n",
         {},
         false,
         0,
         "backup: sends only after 2.5 s without its primary, the host 10.0.0.1 alone (primary=)",
         nullptr},
        {"a sync universe that a section sends data on",
         "protocol=sacn\nuniverse=0:0:5\nsync-universe=6\n",
         {},
         false,
         2,
         "sync-universe=6 is also the sACN universe of the interface: its sync packets would "
         "reach every receiver of that universe; choose a universe that no section sends",
         nullptr},
        {"sync with a section on Art-Net alone",
         "address=127.0.0.1\nsync-universe=7000\n[interface a]\nmatch=serial:A1\n"
         "protocol=sacn\nuniverse=0:0:1\n[interface b]\nmatch=serial:B2\nprotocol=artnet\n"
         "universe=0:0:2\n",
         {},
         false,
         0,
         "warning: [interface b] sends Art-Net only and is not synchronized with the sACN "
         "universes: set artsync=on",
         nullptr},
        {"a sync universe and no sACN",
         "protocol=artnet\nsync-universe=7000\n",
         {},
         false,
         0,
         "warning: sync-universe=7000 does nothing: no interface sends sACN",
         nullptr},
        {"ArtSync and no Art-Net",
         "protocol=sacn\nartsync=on\n",
         {},
         false,
         0,
         "warning: artsync=on does nothing: no interface sends Art-Net",
         nullptr},
        {"a primary that is no address",
         "role=backup\nprimary=foh-desk\n",
         {},
         false,
         2,
         "primary is the IPv4 address of the backup's primary, or any, not 'foh-desk'",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string config = WriteConfig(c.config);
        std::vector<std::string> argv;
        if (c.withoutRoutes) argv = noRoute;
        argv.insert(argv.end(), {VELDRIN_BRIDGE, "--check-config", config});
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        int status = -1;
        const std::string out = RunCommand(argv, {}, &status);
        EXPECT_EQ(c.status, status) << out;
        EXPECT_NE(std::string::npos, out.find(c.said)) << out;
        if (c.notSaid != nullptr) {
            EXPECT_EQ(std::string::npos, out.find(c.notSaid)) << out;
        }
    }

    // The start refuses sACN to a broadcast address too.
    const std::string config = WriteConfig("protocol=sacn\naddress=255.255.255.255\n");
    Start({"--config", config});
    EXPECT_EQ(2, m_program->Wait(10000)) << Log();
    EXPECT_NE(std::string::npos, Log().find("never to a broadcast address")) << Log();

    // Without a config, the dialog's settings are checked.
    int status = -1;
    const std::string dialogs =
        RunCommand({VELDRIN_BRIDGE, "--check-config"}, {{"XDG_CONFIG_HOME", m_dir}}, &status);
    EXPECT_EQ(0, status) << dialogs;
    EXPECT_EQ(0u, dialogs.find("the dialog's settings are good; the bridge would run:")) << dialogs;
}

// A reload is checked whole before any of it is applied: one whose second
// section cannot be had changes neither section, and --check-config, which
// systemd runs before the reload, refuses the file.
TEST_F(ServiceOutputsTest, AReloadThatOneSectionCannotTakeChangesNoSection) {
    const std::string sections =
        "address=127.0.0.1\nprotocol=both\n[interface a]\nmatch=serial:A1\nuniverse=0:0:";
    const std::string config =
        WriteConfig(sections + "1\n[interface b]\nmatch=serial:B2\nuniverse=0:0:2\n");
    Start({"--config", config});
    ASSERT_TRUE(WaitForLog("[b] universe 0:0:2", 1, 10000)) << Log();
    // Each interface's Port-Address and sACN universe, as --status gives them.
    auto universes = [&] {
        std::string out;
        for (int i = 0; i < 50 && out.empty(); ++i) {
            out = RunCommand({"sh", "-c",
                              std::string(VELDRIN_BRIDGE) +
                                  " --status | python3 -c \"import json,sys;print(' '.join("
                                  "str(i['port_address'])+'/'+str(i['sacn']['universe']) for i in "
                                  "json.load(sys.stdin)['interfaces']))\""},
                             {{"XDG_RUNTIME_DIR", m_dir}});
            if (out.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return out;
    };
    EXPECT_EQ("1/2 2/3\n", universes());

    WriteConfig(
        sections +
        "3\n[interface b]\nmatch=serial:B2\nuniverse=0:0:2\nmulticast-interface=10.99.99.99\n");
    int status = -1;
    const std::string checked = RunCommand({VELDRIN_BRIDGE, "--check-config", config}, {}, &status);
    EXPECT_EQ(2, status) << checked;
    m_program->Signal(SIGHUP);
    ASSERT_TRUE(WaitForLog("keeping the running settings", 1, 5000)) << Log();
    EXPECT_NE(std::string::npos, Log().find("[b] --multicast-interface 10.99.99.99")) << Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ("1/2 2/3\n", universes()) << "a section changed by a reload that was refused";
    EXPECT_TRUE(m_program->Running());
}

// A backup that sends sACN but cannot have port 5568 (another program holds
// it without sharing) cannot tell a silent primary from one it cannot hear:
// it says so at error priority and in --status, and stands by rather than
// send beside a primary it cannot hear.
TEST_F(ServiceOutputsTest, ABackupThatCannotHearSaysSoAndStandsBy) {
    m_bus.Plug().SetDmx(Frame(3));
    UdpReceiver holder("127.0.0.1", 5568);  // not shared
    ASSERT_TRUE(holder.IsOpen());
    const std::string config = WriteConfig(
        "address=127.0.0.2\nuniverse=0:0:5\nprotocol=sacn\nrole=backup\nbackup-timeout=1.5\n");
    Start({"--config", config});
    ASSERT_TRUE(
        WaitForLog("error: backup standing by, deaf: it cannot hear its primary's sACN "
                   "(port 5568 is held by another program",
                   1, 10000))
        << Log();
    std::string status;
    for (int i = 0; i < 50 && status.find("\"cannot_hear\": true") == std::string::npos; ++i) {
        status = RunCommand({VELDRIN_BRIDGE, "--status"}, {{"XDG_RUNTIME_DIR", m_dir}});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(std::string::npos, status.find("\"cannot_hear\": true")) << status;
    EXPECT_NE(std::string::npos, status.find("\"text\": \"standing by, deaf: ")) << status;
    // Past its time-out and the start's grace: still standing by.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(std::string::npos, Log().find("sending (takeover")) << Log();
}

// A reload keeps what a backup knows: one that sends goes on sending across
// a reload that changes its settings (no gap longer than a keep-alive's,
// no end of stream), and a primary made a backup by a reload ends its
// stream as it starts to stand by.
TEST_F(ServiceOutputsTest, AReloadKeepsABackupSendingAndAPrimaryMadeABackupEndsItsStream) {
    m_bus.Plug().SetDmx(Frame(3));
    UdpReceiver receiver("127.0.0.2", 5568, true);
    ASSERT_TRUE(receiver.IsOpen());
    const std::string base = "address=127.0.0.2\nuniverse=0:0:5\nprotocol=sacn\n";
    const std::string config = WriteConfig(base + "role=backup\nbackup-timeout=1.5\n");
    Start({"--config", config});
    // Alone, it takes over, and says it never heard a primary.
    ASSERT_TRUE(WaitForLog("sending (takeover 1)", 1, 15000)) << Log();
    EXPECT_NE(std::string::npos, Log().find("warning: no primary heard since start")) << Log();
    auto dataTimes = [](const std::vector<ArtnetArrival>& arrivals, int* ends) {
        std::vector<double> times;
        for (const ArtnetArrival& a : arrivals) {
            if (a.bytes.size() <= 114) continue;
            if ((a.bytes[112] & 0x40) != 0) {
                ++*ends;
            } else {
                times.push_back(Seconds(a.at.time_since_epoch()));
            }
        }
        return times;
    };
    int ends = 0;
    std::vector<double> before = dataTimes(CollectArrivals(receiver, 2000), &ends);
    ASSERT_FALSE(before.empty()) << Log();
    WriteConfig(base + "role=backup\nbackup-timeout=2\npriority=150\n");
    m_program->Signal(SIGHUP);
    const std::vector<double> after = dataTimes(CollectArrivals(receiver, 3000), &ends);
    ASSERT_TRUE(WaitForLog("reloaded", 1, 3000)) << Log();
    before.insert(before.end(), after.begin(), after.end());
    double longest = 0;
    for (size_t k = 1; k < before.size(); ++k)
        longest = std::max(longest, before[k] - before[k - 1]);
    EXPECT_LE(longest, 1.3) << "a gap across the reload";
    EXPECT_EQ(0, ends) << "the stream ended across the reload";
    EXPECT_EQ(1, Count("sending (takeover")) << Log();

    // A primary, then a backup again: its stream ends with three packets.
    WriteConfig(base + "role=primary\n");
    m_program->Signal(SIGHUP);
    ASSERT_TRUE(WaitForLog("reloaded", 2, 3000)) << Log();
    CollectArrivals(receiver, 1500);
    WriteConfig(base + "role=backup\nbackup-timeout=5\n");
    m_program->Signal(SIGHUP);
    ends = 0;
    dataTimes(CollectArrivals(receiver, 1500), &ends);
    EXPECT_EQ(3, ends) << Log();
}

// Whatever the bridge was given, --status gives JSON that a strict parser
// reads: a long address (a record past 8 KiB) and bytes that are not UTF-8.
TEST_F(ServiceOutputsTest, StatusReadsWholeAndAsValidJsonWhateverTheAddress) {
    m_bus.Plug();
    const struct {
        std::string address;
        std::string expected;  // as python reads it back, escaped
    } cases[] = {
        {std::string(6000, 'a') + ".example", "6008 False"},
        {"caf\xe9.example", "12 True"},
    };
    for (const auto& c : cases) {
        Start({"--address", c.address});
        ASSERT_TRUE(WaitForLog("interface found", 1, 10000)) << Log();
        int status = -1;
        std::string out;
        // A bridge under the sanitizers may take a moment past its first lines.
        for (int i = 0; i < 20 && status != 0; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
            out = RunCommand({"sh", "-c",
                              std::string(VELDRIN_BRIDGE) +
                                  " --status | python3 -c \"import json,sys;"
                                  "d=json.loads(sys.stdin.buffer.read().decode('utf-8','strict'));"
                                  "a=d['interfaces'][0]['address'];print(len(a), '\\ufffd' in a, "
                                  "d['levels'][0])\""},
                             {{"XDG_RUNTIME_DIR", m_dir}}, &status);
        }
        EXPECT_EQ(0, status) << out << Log();
        EXPECT_EQ(c.expected + " 0\n", out);
        m_program->Signal(SIGTERM);
        EXPECT_EQ(0, m_program->Wait(5000));
    }
}

TEST_F(HeadlessProgramTest, SigintEndsItToo) {
    m_bus.Plug();
    Start();
    ASSERT_TRUE(WaitForLog("interface found", 1, 20000)) << Log();
    m_program->Signal(SIGINT);
    EXPECT_EQ(0, m_program->Wait(5000)) << Log();
}

TEST_F(HeadlessProgramTest, ArgumentsThatAreNotRunsAnswerAtOnce) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* output;
    } cases[] = {
        {{"--help"}, 0, "Usage: veldrin-bridge"},
        {{"--version"}, 0, "veldrin-bridge " VELDRIN_VERSION},
        {{"--universe", "123"},
         2,
         "veldrin-bridge: --universe takes Net:Sub-Net:Universe (0-127:0-15:0-15) or two "
         "hexadecimal digits, not '123' (see --help)\n"},
        {{"--universe"}, 2, "--universe needs a value"},
        {{"--address"}, 2, "--address needs a destination"},
        {{"--bogus"}, 2, "unknown argument '--bogus'"},
        {{"stray"}, 2, "unknown argument 'stray'"},
    };
    for (const auto& c : cases) {
        Start(c.args);
        EXPECT_EQ(c.status, m_program->Wait(5000)) << c.args[0];
        EXPECT_NE(std::string::npos, Log().find(c.output)) << c.args[0] << ":\n" << Log();
        if (c.status != 2) continue;
        // A fault is one line that names it, not the whole usage.
        const std::string log = Log();
        EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
        EXPECT_NE(std::string::npos, log.find("(see --help)")) << log;
    }
}

// The live monitor in a real terminal: tmux gives the bridge a pseudo-terminal
// of a chosen size, and its screen is read back with capture-pane.
class MonitorTest : public HeadlessProgramTest {
  protected:
    void TearDown() override {
        const std::string stop = "tmux -L " + m_socket + " kill-server >/dev/null 2>&1";
        if (system(stop.c_str()) != 0) {
            // Already gone with the monitor's session: nothing to stop.
        }
        HeadlessProgramTest::TearDown();
    }

    std::string Tmux(const std::vector<std::string>& args, int* status = nullptr) {
        std::vector<std::string> argv = {"tmux", "-L", m_socket};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv, {}, status);
    }
    std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "monitor"}); }
    bool WaitForScreen(const std::string& text, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            if (Screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The monitor in a tmux window of `columns` x `lines`, with the bridge's
    // environment (the emulated interface, a runtime folder of the test's).
    void StartMonitor(int columns, int lines, const std::string& options = "--address 127.0.0.1") {
        std::string command;
        std::map<std::string, std::string> environment = Environment();
        environment["XDG_RUNTIME_DIR"] = m_dir;
        for (const auto& e : environment) {
            if (!e.second.empty()) command += e.first + "='" + e.second + "' ";
        }
        command += std::string(VELDRIN_BRIDGE) + " --monitor " + options;
        // Started through the shell: the tmux server it forks keeps any pipe it
        // was given open, so RunCommand would wait on it for ever.
        const std::string start = "tmux -L " + m_socket + " new-session -d -s monitor -x " +
                                  std::to_string(columns) + " -y " + std::to_string(lines) +
                                  " \"env " + command + "\" >/dev/null 2>&1";
        ASSERT_EQ(0, system(start.c_str()));
    }
    void Keys(const std::vector<std::string>& keys) {
        for (const std::string& key : keys) {
            Tmux({"send-keys", "-t", "monitor", key});
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    }
    // No line of the screen is wider than the window: nothing wrapped.
    bool LinesFit(size_t columns) {
        std::istringstream lines(Screen());
        std::string line;
        while (std::getline(lines, line)) {
            if (line.size() > columns) return false;
        }
        return true;
    }
    bool MonitorEnds() {
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline) {
            Tmux({"has-session", "-t", "monitor"}, &status);
            if (status != 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    const std::string m_socket = "veldrin-monitor-" + std::to_string(getpid());
};

TEST_F(MonitorTest, WithNoBridgeRunningItRunsItsOwnAndFollowsAResize) {
    EmulatedInterface& device = m_bus.Plug();
    StartMonitor(120, 40);
    ASSERT_TRUE(WaitForScreen("a bridge of its own (none was running)", 20000)) << Screen();
    ASSERT_TRUE(WaitForScreen("Connected  universe 0:15:15", 20000)) << Screen();
    EXPECT_NE(std::string::npos, Screen().find("to: 127.0.0.1")) << Screen();

    std::vector<uint8_t> dmx(512, 0);
    dmx[511] = 200;  // slot 512
    device.SetDmx(dmx);
    Keys({"End"});
    ASSERT_TRUE(WaitForScreen("slot 512: 200 = 78% = C8", 3000)) << Screen();

    Tmux({"resize-window", "-t", "monitor", "-x", "60", "-y", "30"});
    ASSERT_TRUE(WaitForScreen("slot 512: 200", 3000)) << Screen();
    EXPECT_TRUE(LinesFit(60)) << Screen();
    Keys({"q"});
    EXPECT_TRUE(MonitorEnds()) << "q did not end the monitor";
}

// A bridge runs as a service would, with no terminal; `--monitor` with no
// other option finds it, at 80 x 24, and quitting leaves it running.
// A backup says in the monitor whether it stands by or sends, and how many
// takeovers there have been: with no primary, it takes over after 2.5 s, and
// says that it never heard one (a primary sending where it cannot hear).
TEST_F(MonitorTest, ABackupSaysWhetherItStandsByOrSends) {
    m_bus.Plug();
    Start({"--address", "127.0.0.1", "--universe", "05", "--role", "backup", "--http", "off"}, {},
          {{"XDG_RUNTIME_DIR", m_dir}});
    ASSERT_TRUE(WaitForLog("interface found", 1, 10000)) << Log();
    StartMonitor(160, 24);
    ASSERT_TRUE(
        WaitForScreen("backup, standing by (waiting to hear the primary), 0 takeovers; would send "
                      "to:",
                      3000))
        << Screen();
    ASSERT_TRUE(
        WaitForScreen("backup, sending (no primary heard since start: is the primary "
                      "sending to the nodes or to a broadcast address?)",
                      5000))
        << Screen();
    EXPECT_NE(std::string::npos, Screen().find("), 1 takeover; to: 127.0.0.1")) << Screen();
    EXPECT_TRUE(LinesFit(160)) << Screen();
    EXPECT_TRUE(
        WaitForLog("warning: no primary heard since start: is the primary sending to the "
                   "nodes or to a broadcast address? sending (takeover 1)",
                   1, 3000))
        << Log();
    EXPECT_EQ(std::string::npos, Log().find("primary not heard for")) << Log();
}

TEST_F(MonitorTest, AttachesToTheRunningBridgeAndReadsEverySlotInEveryForm) {
    EmulatedInterface& device = m_bus.Plug();
    std::vector<uint8_t> dmx(512, 0);
    dmx[256] = 123;  // slot 257
    device.SetDmx(dmx);
    Start({"--address", "127.0.0.1", "--universe", "05"}, {}, {{"XDG_RUNTIME_DIR", m_dir}});
    ASSERT_TRUE(WaitForLog("interface found", 1, 10000)) << Log();
    const size_t exchangesBefore = device.DmxExchangeTimes().size();
    const auto watched = Clock::now();

    StartMonitor(80, 24);
    const std::string pid = std::to_string(m_program->Pid());
    ASSERT_TRUE(WaitForScreen("watching the running bridge, pid " + pid, 10000)) << Screen();
    ASSERT_TRUE(WaitForScreen("Connected  universe 0:0:5", 3000)) << Screen();
    // The whole header at 80 columns.
    EXPECT_NE(std::string::npos, Screen().find("q quits")) << Screen();
    EXPECT_NE(std::string::npos, Screen().find("arrows, m 0-255, n from 0")) << Screen();
    EXPECT_NE(std::string::npos, Screen().find("slots 1-256 of 1-512")) << Screen();
    EXPECT_TRUE(LinesFit(80)) << Screen();

    // The next page starts at slot 257, read as a desk shows it, then as a
    // percentage, then in hexadecimal.
    Keys({"NPage"});
    ASSERT_TRUE(WaitForScreen("257: 123   0", 3000)) << Screen();
    EXPECT_NE(std::string::npos, Screen().find("slot 257: 123 = 48% = 7B")) << Screen();
    std::printf("the monitor at 80 x 24:\n%s", Screen().c_str());
    Keys({"m"});
    ASSERT_TRUE(WaitForScreen("257:  48   0", 3000)) << Screen();
    Keys({"m"});
    ASSERT_TRUE(WaitForScreen("m hex", 3000)) << Screen();
    EXPECT_NE(std::string::npos, Screen().find(" 7B ")) << Screen();
    Keys({"m", "Right", "l"});
    ASSERT_TRUE(WaitForScreen("slot 259: 0 = 0% = 00", 3000)) << Screen();
    Keys({"n"});
    ASSERT_TRUE(WaitForScreen("slot 258: 0", 3000)) << Screen();
    Keys({"n", "Home"});
    ASSERT_TRUE(WaitForScreen("slot 1: 0", 3000)) << Screen();

    Tmux({"resize-window", "-t", "monitor", "-x", "120", "-y", "40"});
    ASSERT_TRUE(WaitForScreen("slots 1-", 3000)) << Screen();
    EXPECT_TRUE(LinesFit(120)) << Screen();
    Tmux({"resize-window", "-t", "monitor", "-x", "60", "-y", "20"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(LinesFit(60)) << Screen();
    EXPECT_NE(std::string::npos, Screen().find("watching the running bridge")) << Screen();

    Keys({"q"});
    ASSERT_TRUE(MonitorEnds()) << "q did not end the monitor";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(m_program->Running()) << "quitting the monitor ended the bridge";

    // The bridge kept its cadence throughout: every tick's exchange made. A
    // busy machine may make it skip a tick or two; a monitor that held it up
    // would cost many.
    const double seconds = std::chrono::duration<double>(Clock::now() - watched).count();
    const double exchanges =
        static_cast<double>(device.DmxExchangeTimes().size() - exchangesBefore);
    EXPECT_GE(exchanges, seconds * 40 * 0.97) << seconds << " s";
    EXPECT_LE(SkippedTicksLogged(), 4) << Log();

    // --status: one JSON object that python's json module reads, levels and all.
    int status = -1;
    const std::string json = RunCommand(
        {"sh", "-c",
         std::string(VELDRIN_BRIDGE) +
             " --status | python3 -c \"import json,sys;d=json.load(sys.stdin);"
             "print(len(d['levels']), d['levels'][256], d['universe'], d['connected'])\""},
        {{"XDG_RUNTIME_DIR", m_dir}, {"LD_PRELOAD", ""}}, &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ("512 123 05 True\n", json);
}

// A bridge of two interfaces: the monitor at 80 x 24 shows each in turn
// (Tab, or its digit), and says which one it shows.
TEST_F(MonitorTest, ShowsEachInterfaceOfABridgeWithSeveralInTurn) {
    std::vector<uint8_t> dmx(512, 0);
    dmx[0] = 11;
    m_bus.Plug({"A1", "1-1"}).SetDmx(dmx);
    dmx[0] = 22;
    m_bus.Plug({"B2", "1-2"}).SetDmx(dmx);
    const std::string config = m_dir + "/bridge.conf";
    std::ofstream(config) << "address=127.0.0.1\n[interface left]\nmatch=serial:A1\n"
                             "universe=0:0:1\n[interface right]\nmatch=serial:B2\n"
                             "universe=3:1:2\n";
    Start({"--config", config}, {}, {{"XDG_RUNTIME_DIR", m_dir}});
    ASSERT_TRUE(WaitForLog("interface found", 2, 15000)) << Log();

    StartMonitor(80, 24, "");
    ASSERT_TRUE(WaitForScreen("1/2 left: Connected  universe 0:0:1", 10000)) << Screen();
    EXPECT_NE(std::string::npos, Screen().find("slot 1: 11 ")) << Screen();
    EXPECT_NE(std::string::npos, Screen().find(", Tab")) << Screen();
    EXPECT_TRUE(LinesFit(80)) << Screen();
    Keys({"Tab"});
    ASSERT_TRUE(WaitForScreen("2/2 right: Connected  universe 3:1:2", 3000)) << Screen();
    EXPECT_NE(std::string::npos, Screen().find("slot 1: 22 ")) << Screen();
    std::printf("the monitor on the second interface:\n%s", Screen().c_str());
    Keys({"1"});
    ASSERT_TRUE(WaitForScreen("1/2 left: Connected", 3000)) << Screen();
    Keys({"q"});
    ASSERT_TRUE(MonitorEnds());
    EXPECT_TRUE(m_program->Running());
}

// A client that connects and never reads costs the bridge nothing.
TEST_F(MonitorTest, AClientThatNeverReadsDoesNotSlowTheBridge) {
    EmulatedInterface& device = m_bus.Plug();
    Start({"--address", "127.0.0.1"}, {}, {{"XDG_RUNTIME_DIR", m_dir}});
    ASSERT_TRUE(WaitForLog("interface found", 1, 10000)) << Log();
    const int client = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = m_dir + "/veldrin-bridge/status";
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    const std::string hello = "veldrin-monitor 1";
    send(client, hello.data(), hello.size(), 0);
    const size_t before = device.DmxExchangeTimes().size();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(8));  // its buffer fills, then it is dropped
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double exchanges = static_cast<double>(device.DmxExchangeTimes().size() - before);
    EXPECT_GE(exchanges, seconds * 40 * 0.97);
    EXPECT_LE(SkippedTicksLogged(), 4) << Log();
    close(client);
}

// Without a terminal that ncurses can drive: one line, and status 2.
TEST_F(MonitorTest, WithoutATerminalItSaysSoInOneLineAndEndsWithTwo) {
    for (const char* term : {"", "no-such-terminal-type"}) {
        int status = -1;
        const std::string out = RunCommand(
            {"sh", "-c",
             std::string("script -qec '") + VELDRIN_BRIDGE + " --monitor' /dev/null 2>&1"},
            {{"TERM", term}, {"XDG_RUNTIME_DIR", m_dir}}, &status);
        EXPECT_EQ(2, status) << term << ": " << out;
        EXPECT_NE(std::string::npos, out.find("veldrin-bridge: --monitor needs a terminal")) << out;
    }
    int status = -1;
    const std::string piped =
        RunCommand({VELDRIN_BRIDGE, "--monitor"}, {{"XDG_RUNTIME_DIR", m_dir}}, &status);
    EXPECT_EQ(2, status);
}

}  // namespace
