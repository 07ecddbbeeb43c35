// The engine with the headless bridge's log as its view, over the scripted
// USB table, on loopback UDP: what it sends and what it logs, tick by tick.

#include <gtest/gtest.h>

#include <cerrno>

#include <atomic>
#include <thread>

#include "bridge/BridgeEngine.h"
#include "bridge/UsbDmxSource.h"
#include "tests/support/FakeUsbStack.h"
#include "tests/support/UdpReceiver.h"
#include "views/log/BridgeLog.h"

namespace {

typedef FakeUsbStack::Bytes Bytes;

// Runs the whole chain without hardware: the scripted stack answers the USB source, the engine
// polls that source and sends to the receiver, and the log, as a listener of the engine, adds its
// lines to m_log. Most tests call Tick themselves, so the number of ticks stands for the time that
// passed, at 25 ms each. An engine from Make belongs to the test body and is destroyed before the
// members it refers to.
class HeadlessBridgeTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_receiver.IsOpen());
        // Answers each request from the current values of m_dmx and m_wrongCode, so a test changes
        // what the interface does by setting a member between ticks.
        m_stack.responder = [this](const Bytes& request) {
            // The command is the second little-endian field of the header: 04 00 02 00 gives
            // 0x0002, the information request.
            const uint16_t code = static_cast<uint16_t>(request[2] | (request[3] << 8));
            if (code == 0x0002) {
                Bytes info(192, 0);
                const char version[] = "DMX Interface 01.07";
                // The version text starts at offset 64 of the information. The end mark of the
                // string is left out, as the payload is already filled with zeros.
                std::copy(version, version + sizeof(version) - 1, info.begin() + 64);
                return FakeUsbStack::Frame(0x4002, info);
            }
            // A reply that repeats the request code, without the 0x4000 added to it, counts as a
            // reply to another command.
            if (m_wrongCode) return FakeUsbStack::Frame(code, {});
            return FakeUsbStack::Frame(0x4300, m_dmx);
        };
    }

    // The engine sending Art-Net to `address` at `port` (the receiver's by
    // default), its log a view of it.
    std::unique_ptr<dxBridgeEngine> Make(const std::string& address, bool verbose = false,
                                         int port = -1) {
        // The tests see the low byte of 0x212: 0x12 is port address 18, logged as universe 0:1:2
        // and found at byte 14 of each packet.
        std::unique_ptr<dxBridgeEngine> engine(new dxBridgeEngine(m_source, 0x212));
        m_bridgeLog.SetVerbose(verbose);
        engine->AddListener(&m_bridgeLog);
        // A negative port stands for the receiver's own. 0 cannot have that meaning, because one
        // test needs it as a real destination that the system refuses.
        std::unique_ptr<dxArtnetSocket> socket(
            new dxArtnetSocket(true, static_cast<uint16_t>(port < 0 ? m_receiver.Port() : port)));
        // Asked before the move, which leaves this pointer empty.
        m_socketReady = socket->HasSocket();
        engine->SetArtnetSocket(std::move(socket));
        engine->UseAddress(address);
        return engine;
    }

    FakeUsbStack m_stack;
    dxUsbDmxSource m_source;
    // With port 0 the system picks a free port, so the tests neither need a fixed port nor get in
    // each other's way.
    UdpReceiver m_receiver{"127.0.0.1", 0};
    Bytes m_dmx = Bytes(512, 0);
    bool m_wrongCode = false;
    std::vector<std::string> m_log;
    // Declared after m_log, which its callback writes to, so the lines outlive the log.
    dxBridgeLog m_bridgeLog{[this](const std::string& line) { m_log.push_back(line); }};
    bool m_socketReady = false;
};

TEST_F(HeadlessBridgeTest, SendsTheBurstAndLogsEachChangeOnce) {
    auto bridge = Make("127.0.0.1");
    ASSERT_TRUE(m_socketReady);
    bridge->Tick();  // connects
    EXPECT_EQ((std::vector<std::string>{"universe 0:1:2 (port address 18)", "destination 127.0.0.1",
                                        "interface found, firmware version 1.07"}),
              m_log);

    m_dmx[256] = 99;  // slot 257
    // The first of these ticks sees the changed slot and begins a burst of four packets, one per
    // tick. The six ticks after it send nothing, as the next keep-alive is not yet due.
    for (int t = 0; t < 10; ++t) bridge->Tick();
    const auto packets = m_receiver.Drain();
    ASSERT_EQ(4u, packets.size());
    for (const auto& p : packets) {
        // A header of 18 bytes and 512 slots make 530, and slot 257 is at 18 + 256.
        ASSERT_EQ(530u, p.size());
        EXPECT_EQ(0x12, p[14]);
        EXPECT_EQ(99, p[18 + 256]);
    }
    EXPECT_EQ(3u, m_log.size()) << "lines while nothing changed";

    m_wrongCode = true;
    // Ten wrong replies in a row give one line, and the first good one after them gives another: 3
    // + 2 = 5 lines.
    for (int t = 0; t < 10; ++t) bridge->Tick();
    m_wrongCode = false;
    bridge->Tick();
    ASSERT_EQ(5u, m_log.size());
    EXPECT_EQ("interface answers with the wrong reply code; nothing is being sent", m_log[3]);
    EXPECT_EQ("interface answers normally again", m_log[4]);

    // A failed write means that the interface is gone, unlike a wrong reply code, which leaves the
    // connection open.
    m_stack.failWrite = true;
    bridge->Tick();
    ASSERT_EQ(6u, m_log.size());
    EXPECT_EQ("interface lost; looking for it again", m_log[5]);
}

TEST_F(HeadlessBridgeTest, AnInterfaceThatCannotBeOpenedIsToldOnceInsteadOfNotFound) {
    m_stack.failOpenPath = true;
    auto bridge = Make("127.0.0.1");
    for (int t = 0; t < 400; ++t) bridge->Tick();  // 10 s: two more attempts
    // The lines for the universe and the destination, and one warning for all the failed attempts
    // together.
    ASSERT_EQ(3u, m_log.size());
    EXPECT_EQ(
        "warning: interface present at fake-0 but it cannot be opened: Access denied "
        "(insufficient permissions) (LIBUSB_ERROR_ACCESS). Check that the udev rule "
        "70-veldrin-interface.rules is installed and in effect (udevadm control --reload-rules; "
        "udevadm trigger) and that this user is in group veldrin; trying again every 5 s",
        m_log[2]);
    m_stack.failOpenPath = false;
    // 200 ticks are 5 s, one full retry interval, so at least one new attempt falls within them.
    for (int t = 0; t < 200; ++t) bridge->Tick();
    ASSERT_EQ(4u, m_log.size());
    EXPECT_EQ("interface found, firmware version 1.07", m_log[3]);
}

TEST_F(HeadlessBridgeTest, VerboseAddsOneCountLineASecond) {
    auto bridge = Make("127.0.0.1", true);
    m_dmx[0] = 1;
    // 80 ticks are 2 s and so give two count lines. The change and its four packets fall in the
    // first second, and the keep-alive in the second.
    for (int t = 0; t < 80; ++t) bridge->Tick();
    std::vector<std::string> counts;
    for (const auto& line : m_log) {
        if (line.find("last second:") == 0) counts.push_back(line);
    }
    // Tick 1 connects, ticks 2 to 5 are the burst, tick 46 the first keep-alive.
    EXPECT_EQ((std::vector<std::string>{"last second: 4 packets sent, 1 frames changed",
                                        "last second: 1 packets sent, 0 frames changed"}),
              counts);
}

TEST_F(HeadlessBridgeTest, RunStopsWhenAskedAndClosesTheInterface) {
    auto bridge = Make("127.0.0.1");
    // Here the engine ticks on a thread of its own, and the test follows it through GetState.
    bridge->Start();
    while (!bridge->GetState().connected) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bridge->Stop();
    // Checked at once, so Stop may not return before the interface is closed.
    EXPECT_TRUE(m_stack.AllReleased());
}

TEST_F(HeadlessBridgeTest, SkippedTicksAreToldAtMostOnceAMinuteWithTheirCount) {
    auto bridge = Make("127.0.0.1");
    // Drops whatever was logged during Make, so that the comparison below covers only the skipped
    // ticks.
    m_log.clear();
    // The times are handed in, so minutes can pass without waiting. The 3 are told at once. The 5
    // and the 1200 fall within that minute and are added up, and the call at 60 s tells them as
    // 1,205 although it brings none itself. The 1 at 61 s is held by the minute that began at 60 s
    // and comes out at 200 s. The 1 at 300 s is told at once, as 100 s have passed since the last
    // line.
    const auto t0 = std::chrono::steady_clock::now();
    m_bridgeLog.ReportSkippedTicks(0, t0);
    EXPECT_TRUE(m_log.empty());
    m_bridgeLog.ReportSkippedTicks(3, t0);
    m_bridgeLog.ReportSkippedTicks(5, t0 + std::chrono::seconds(10));
    m_bridgeLog.ReportSkippedTicks(1200, t0 + std::chrono::seconds(59));
    m_bridgeLog.ReportSkippedTicks(0, t0 + std::chrono::seconds(60));
    m_bridgeLog.ReportSkippedTicks(1, t0 + std::chrono::seconds(61));
    m_bridgeLog.ReportSkippedTicks(0, t0 + std::chrono::seconds(200));
    m_bridgeLog.ReportSkippedTicks(1, t0 + std::chrono::seconds(300));
    EXPECT_EQ(
        (std::vector<std::string>{
            "warning: 3 ticks of 25 ms skipped: the system was too busy to keep the cadence (told "
            "at "
            "most once a minute)",
            "warning: 1,205 ticks of 25 ms skipped: the system was too busy to keep the cadence "
            "(told at most once a minute)",
            "warning: 1 tick of 25 ms skipped: the system was too busy to keep the cadence (told "
            "at most once a minute)",
            "warning: 1 tick of 25 ms skipped: the system was too busy to keep the cadence (told "
            "at most once a minute)"}),
        m_log);
}

// A destination the system refuses (port 0): the log says why, once, and
// the count line does not claim the datagrams left.
TEST_F(HeadlessBridgeTest, RefusedDatagramsAreLoggedOnceAMinuteAndNotCountedAsSent) {
    // The last argument is the port: 0 is passed on as it is, and a send to it fails straight
    // away.
    auto bridge = Make("127.0.0.1", true, 0);
    m_dmx[0] = 1;
    for (int t = 0; t < 80; ++t) bridge->Tick();
    std::vector<std::string> warnings, counts;
    for (const auto& line : m_log) {
        if (line.find("warning: ") == 0) warnings.push_back(line);
        if (line.find("last second:") == 0) counts.push_back(line);
    }
    // The first refusal is told with its count of 1. Those that follow within these 2 s fall in
    // the same minute and give no second line.
    ASSERT_EQ(1u, warnings.size());
#ifdef _WIN32
    EXPECT_EQ(0u, warnings[0].find("warning: 1 datagram could not be sent: Winsock error "));
#else
    EXPECT_EQ(
        "warning: 1 datagram could not be sent: Invalid argument (told at most once a minute)",
        warnings[0]);
#endif
    // The change of the frame is counted even though none of its packets could be sent.
    EXPECT_EQ((std::vector<std::string>{"last second: 0 packets sent, 1 frames changed",
                                        "last second: 0 packets sent, 0 frames changed"}),
              counts);
}

// sACN the system refuses names where it went; a multicast group this
// machine has no route to names the remedy, unless the interface is named.
TEST_F(HeadlessBridgeTest, RefusedSacnNamesItsGroupAndTheRemedy) {
#ifdef _WIN32
    // The same condition, a network that cannot be reached, has a different number in Winsock than
    // in errno.
    const int noRoute = WSAENETUNREACH;
#else
    const int noRoute = ENETUNREACH;
#endif
    const struct {
        const char* what;
        uint32_t destination, multicastFrom;
        int error;
        const char* line;
    } cases[] = {
        {"no route to the group", 0xEFFF0006, 0, noRoute,
         "warning: 3 sACN datagrams to 239.255.0.6 could not be sent: "},
        {"its interface named", 0xEFFF0006, 0x0A000001, noRoute,
         "warning: 3 sACN datagrams to 239.255.0.6 could not be sent: "},
        {"unicast", 0x0A000009, 0, noRoute,
         "warning: 3 sACN datagrams to 10.0.0.9 could not be sent: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        // The event goes straight to a log without an engine. Each case has a new log, so nothing
        // told for one case can hold back the line of the next.
        dxBridgeLog log([this](const std::string& line) { m_log.push_back(line); });
        dxEngineState state;
        state.sacn = true;
        state.sacnDestination = c.destination;
        state.sacnMulticastFrom = c.multicastFrom;
        dxEngineListener::Event event;
        event.kind = dxEngineListener::Event::Kind::SendsRefused;
        event.sacn = true;
        event.count = 3;
        event.error = c.error;
        event.when = std::chrono::steady_clock::now();
        log.OnEvent(event, state);
        ASSERT_EQ(1u, m_log.size());
        EXPECT_EQ(0u, m_log[0].find(c.line)) << m_log[0];
        // Multicast addresses have 0xE as their top four bits: 0xEFFF0006 does, 0x0A000009 does
        // not. The remedy is therefore expected in the first case only, and the comparison below
        // also fails if it turns up in one of the others.
        const bool remedy = c.multicastFrom == 0 && (c.destination >> 28) == 0xE;
        EXPECT_EQ(remedy, m_log[0].find("this machine has no route to the multicast group; name "
                                        "the network interface to send from with "
                                        "multicast-interface=") != std::string::npos)
            << m_log[0];
    }
}

}  // namespace

namespace {

// The other sources of the universe, told one line each: a warning for a
// merge, the words of its outcome, a source that leaves; a flood of changes
// held to ten lines in ten seconds, then a count.
TEST(BridgeLogSourcesTest, EachChangeALineAndAFloodHeldToTenInTenSeconds) {
    std::vector<std::string> lines;
    dxBridgeLog log([&](const std::string& line) { lines.push_back(line); });
    const dxEngineState state;
    const auto start = std::chrono::steady_clock::now();
    // Hands the log one change of a source, stamped at seconds after start, so the ten seconds
    // pass without waiting. Only the change, the address, the outcome, the warning and the time
    // vary.
    auto event = [&](dxEngineListener::Event::SourceChange change, uint32_t address,
                     dxSourceOutcome outcome, bool warn, double at) {
        dxEngineListener::Event e;
        e.kind = dxEngineListener::Event::Kind::Source;
        e.sourceChange = change;
        e.source.source.protocol = dxHeardSource::Protocol::Sacn;
        e.source.source.address = address;
        e.source.source.name = "Rival desk";
        e.source.source.priority = 100;
        e.source.source.sendsData = true;
        e.source.verdict.outcome = outcome;
        e.source.verdict.warn = warn;
        e.source.verdict.ours = e.source.verdict.theirs = 100;
        e.when = start + std::chrono::milliseconds(static_cast<int>(at * 1000));
        log.OnEvent(e, state);
    };
    using C = dxEngineListener::Event::SourceChange;
    // The same source appears and leaves. Only the line for its arrival gives the verdict and
    // carries the warning; the line for its departure just names the source.
    event(C::Appeared, 0x0A000005, dxSourceOutcome::MergeOrFlicker, true, 0);
    event(C::Left, 0x0A000005, dxSourceOutcome::MergeOrFlicker, true, 1);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(
        "warning: source on the universe: other sACN 10.0.0.5 \"Rival desk\" priority 100: "
        "receivers merge or flicker (priority 100 against our 100 on slot 1)",
        lines[0]);
    EXPECT_EQ("source left the universe: sACN 10.0.0.5 \"Rival desk\" priority 100", lines[1]);

    // Twenty more within the same ten seconds: eight more lines, then none.
    for (int i = 0; i < 20; ++i) {
        event(C::Appeared, 0x0A000010 + static_cast<uint32_t>(i), dxSourceOutcome::OursWins, false,
              2 + 0.1 * i);
    }
    EXPECT_EQ(10u, lines.size());
    EXPECT_EQ(0u, lines.back().find("source on the universe: other sACN 10.0.0.23"))
        << lines.back();
    // Once the ten seconds are over, the count of those held back.
    dxBridgeCounters counters;
    log.OnTick(1, counters);  // now, long before: nothing yet
    // At 10.5 s the ten seconds that began with the first line are over. The event first brings
    // out the count of those held back, 20 - 8 = 12, and then its own line, so there are 10 + 1 +
    // 1 = 12 lines. Its address ends in 0x40, which is 64.
    event(C::Appeared, 0x0A000040, dxSourceOutcome::OursWins, false, 10.5);
    ASSERT_EQ(12u, lines.size());
    EXPECT_EQ(
        "12 more changes of the other sources in 10 s, not told one by one (--status lists them)",
        lines[10]);
    EXPECT_EQ(0u, lines[11].find("source on the universe: other sACN 10.0.0.64")) << lines[11];
}

}  // namespace
