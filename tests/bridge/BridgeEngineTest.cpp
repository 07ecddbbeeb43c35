// The bridge engine: choices handed over from another thread take effect at
// the next tick, it ticks on a thread of its own, tells of changes of state
// only, and on Stop ends its thread before it closes the source.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "bridge/BridgeEngine.h"
#include "sacn/E131Packet.h"

namespace {

using std::chrono::milliseconds;

// A source that is always there and counts what is done to it, from
// whichever thread.
class CountingSource : public dxDmxSource {
  public:
    bool Connect() override {
        ++connects;
        return true;
    }
    ExchangeResult Exchange(const DmxFrame&, DmxFrame& in) override {
        if (closes > 0) ++exchangesAfterClose;
        ++exchanges;
        in[0] = static_cast<uint8_t>(level.load());
        return ExchangeResult::Received;
    }
    void Close() override { ++closes; }
    int32_t Version() const override { return 0x0100; }

    std::atomic<int> connects{0}, exchanges{0}, closes{0}, exchangesAfterClose{0};
    std::atomic<int> level{0};  // slot 1 of every frame
};

// Polls `done` for up to `ms`.
bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(2));
    }
    return done();
}

TEST(BridgeEngineTest, ChoicesTakeEffectAtTheNextTick) {
    CountingSource source;
    dxBridgeEngine engine(source, 0x2FF);
    engine.SetUniverse(0x205);
    engine.UseAddress("127.0.0.1");
    EXPECT_EQ(dxBridgeEngine::State(), engine.GetState()) << "nothing before the first tick";

    engine.Tick();
    const dxBridgeEngine::State state = engine.GetState();
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(0x205, state.universe);
    EXPECT_EQ(dxBridgeEngine::Output::Address, state.output);

    engine.SetUniverse(0x2A7);
    EXPECT_EQ(0x205, engine.GetState().universe);
    engine.Tick();
    EXPECT_EQ(0x2A7, engine.GetState().universe);
}

TEST(BridgeEngineTest, TicksOnItsOwnThreadAndTellsOnlyOfChanges) {
    CountingSource source;
    dxBridgeEngine engine(source, 0x2FF);
    std::atomic<int> told{0};
    std::atomic<bool> toldOnOurThread{false};
    const std::thread::id ours = std::this_thread::get_id();
    engine.Start([&] {
        ++told;
        if (std::this_thread::get_id() == ours) toldOnOurThread = true;
    });
    ASSERT_TRUE(WaitFor([&] { return source.exchanges >= 10; }, 5000));
    EXPECT_TRUE(engine.GetState().connected);
    EXPECT_EQ(1, told) << "ten ticks of one state are one change";

    engine.SetUniverse(0x201);
    EXPECT_TRUE(WaitFor([&] { return told == 2; }, 1000));
    EXPECT_EQ(0x201, engine.GetState().universe);
    EXPECT_FALSE(toldOnOurThread);
    EXPECT_GE(engine.Ticks(), 10u);
}

TEST(BridgeEngineTest, StopEndsTheThreadThenClosesTheSourceOnce) {
    CountingSource source;
    {
        dxBridgeEngine engine(source, 0x2FF);
        engine.Start();
        ASSERT_TRUE(WaitFor([&] { return source.exchanges >= 3; }, 5000));
        engine.Stop();
        EXPECT_EQ(1, source.closes);
        const int exchanges = source.exchanges;
        std::this_thread::sleep_for(milliseconds(60));
        EXPECT_EQ(exchanges, source.exchanges) << "ticks after Stop";
        engine.Stop();
    }  // and once more from the destructor
    EXPECT_EQ(1, source.closes);
    EXPECT_EQ(0, source.exchangesAfterClose);
}

// Choices arrive from another thread while the engine ticks (the dialog
// types the universe key by key); the last one wins.
TEST(BridgeEngineTest, ChoicesFromAnotherThreadWhileItRuns) {
    CountingSource source;
    dxBridgeEngine engine(source, 0x2FF);
    engine.Start();
    std::thread typist([&engine] {
        for (int i = 0; i < 2000; ++i) {
            engine.SetUniverse(static_cast<UniverseCode>(0x200 | (i & 0xFF)));
            if (i % 100 == 0) engine.UseAddress(i % 200 == 0 ? "127.0.0.1" : "127.0.0.2");
        }
        engine.SetUniverse(0x2AB);
    });
    typist.join();
    EXPECT_TRUE(WaitFor([&] { return engine.GetState().universe == 0x2AB; }, 1000));
    EXPECT_EQ(dxBridgeEngine::Output::Address, engine.GetState().output);
}

}  // namespace

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>

#include "tests/support/ScriptedSockets.h"
#include "tests/support/UdpReceiver.h"

namespace {

// The lowest file descriptor free now: a limit there makes the next socket fail.
int LowestFreeDescriptor() {
    const int fd = dup(0);
    close(fd);
    return fd;
}

// An output whose datagrams the system refuses says so in the state, with
// the reason, until they go out again; the other output is not blamed.
// An engine on scripted sockets, with Art-Net to 10.1.2.3 and sACN chosen.
struct EngineOnScriptedSockets {
    EngineOnScriptedSockets() { both.sacn = true; }
    ScriptedSockets sockets;
    CountingSource source;
    dxBridgeEngine engine{source, 0x205, sockets};
    dxOutputChoice both = dxOutputChoice::ArtnetTo("10.1.2.3");
    std::string error;
};

TEST(BridgeEngineTest, AnOutputWhoseSendsAreRefusedSaysSoUntilTheyGoOut) {
    EngineOnScriptedSockets e;
    ScriptedSockets& sockets = e.sockets;
    CountingSource& source = e.source;
    dxBridgeEngine& engine = e.engine;
    const dxOutputChoice& both = e.both;
    std::string& error = e.error;
    ASSERT_TRUE(engine.Choose(both, &error)) << error;
    sockets.refuseSacn = ENETUNREACH;
    for (int i = 0; i < 4; ++i) engine.Tick();
    EXPECT_EQ(ENETUNREACH, engine.GetState().sacnRefusing);
    EXPECT_EQ(0, engine.GetState().artnetRefusing);
    sockets.refuseSacn = 0;
    // The next frame's datagram goes: a change, so that one is sent at once.
    source.level = 9;
    for (int i = 0; i < 4; ++i) engine.Tick();
    EXPECT_EQ(0, engine.GetState().sacnRefusing);
}

// A reload that needs a new sACN socket (another TTL) ends the stream with
// its three terminated packets and starts the new one at the next tick, with
// the burst of four, not at the next keep-alive.
TEST(BridgeEngineTest, ANewTtlStartsTheNewStreamAtTheNextTickWithTheBurst) {
    EngineOnScriptedSockets e;
    dxOutputChoice sacn = e.both;
    sacn.artnet = dxOutputChoice::Artnet::None;
    sacn.sacnUnicast = 0x0A010204;
    ASSERT_TRUE(e.engine.Choose(sacn, &e.error)) << e.error;
    for (int i = 0; i < 10; ++i) e.engine.Tick();  // the burst, then quiet
    auto sacnData = [&](bool terminated) {
        size_t n = 0;
        for (const ScriptedSockets::Sent& s : e.sockets.sent) {
            const bool data = s.port == 5568 && s.bytes.size() == 638 && s.bytes[125] == 0;
            if (data && ((s.bytes[112] & e131::kOptionStreamTerminated) != 0) == terminated) ++n;
        }
        return n;
    };
    e.sockets.sent.clear();
    sacn.sacnSocket.ttl = 4;
    ASSERT_TRUE(e.engine.Choose(sacn, &e.error)) << e.error;
    e.engine.Tick();
    EXPECT_EQ(3u, sacnData(true)) << "the old stream ended";
    EXPECT_EQ(1u, sacnData(false)) << "the new one began at once";
    for (int i = 0; i < 5; ++i) e.engine.Tick();
    EXPECT_EQ(4u, sacnData(false)) << "with the burst of four, and then nothing";
}

// Every socket of every output comes from the factory the engine is given:
// nothing reaches the system's network, and a socket that cannot be had is
// Choose's error.
TEST(BridgeEngineTest, EveryOutputsSocketComesFromTheFactoryItIsGiven) {
    EngineOnScriptedSockets e;
    ScriptedSockets& sockets = e.sockets;
    dxBridgeEngine& engine = e.engine;
    dxOutputChoice both = e.both;
    both.sacnUnicast = 0x0A010204;  // 10.1.2.4
    std::string& error = e.error;
    ASSERT_TRUE(engine.Choose(both, &error)) << error;
    for (int i = 0; i < 4; ++i) engine.Tick();
    ASSERT_EQ(4u, sockets.opened.size());
    EXPECT_TRUE(sockets.opened[0].broadcast) << "Art-Net's socket may broadcast";
    EXPECT_TRUE(sockets.opened[1].setMulticast) << "sACN's sender";
    // Its ears on the universe's group and on universe discovery's, each
    // bound to its group: no unicast to port 5568 is taken from another
    // program on this machine.
    EXPECT_EQ(5568, sockets.opened[2].localPort);
    EXPECT_EQ(0xEFFF0006u, sockets.opened[2].localAddress);
    EXPECT_EQ(0xEFFFFAD6u, sockets.opened[3].localAddress);
    EXPECT_EQ((std::vector<uint32_t>{0xEFFFFAD6, 0xEFFF0006}), sockets.joined);
    sockets.joined.clear();
    size_t artnet = 0, sacn = 0;
    for (const ScriptedSockets::Sent& s : sockets.sent) {
        if (s.address == 0x0A010203 && s.port == 6454 && s.bytes.size() == 530 &&
            std::string(s.bytes.begin(), s.bytes.begin() + 8) == std::string("Art-Net\0", 8)) {
            ++artnet;
        }
        if (s.address == 0x0A010204 && s.port == 5568 && s.bytes.size() == 638) ++sacn;
    }
    EXPECT_GE(artnet, 1u);
    EXPECT_GE(sacn, 1u);

    // A backup of universe 6 keeps its sender (the same options) and
    // listens on sACN's port of the factory's itself, unicast too, joining
    // the universe's group and discovery's there.
    dxOutputChoice backup = both;
    backup.sacnUnicast = 0;
    backup.artnet = dxOutputChoice::Artnet::None;
    backup.backupTimeout = milliseconds(2000);
    ASSERT_TRUE(engine.Choose(backup, &error)) << error;
    engine.Tick();
    ASSERT_EQ(5u, sockets.opened.size());
    EXPECT_EQ(5568, sockets.opened[4].localPort);
    EXPECT_EQ(0u, sockets.opened[4].localAddress);
    EXPECT_EQ((std::vector<uint32_t>{0xEFFFFAD6, 0xEFFF0006}), sockets.joined);

    // The nodes: Art-Net's port 6454 of the factory's.
    ASSERT_TRUE(engine.Choose(dxOutputChoice::ArtnetNodes(), &error)) << error;
    engine.Tick();
    ASSERT_EQ(6u, sockets.opened.size());
    EXPECT_EQ(6454, sockets.opened[5].localPort);

    // A sender that cannot be had is the choice's error, and nothing changes.
    sockets.failMulticastSender = true;
    EXPECT_FALSE(engine.Choose(both, &error));
    EXPECT_EQ("the sACN socket cannot be had: Address already in use", error);
    engine.Tick();
    EXPECT_EQ(dxBridgeEngine::Output::Nodes, engine.GetState().output);
}

// A reload whose new outputs cannot be had (an address that is not this
// machine's, a socket the system refuses) changes nothing: the outputs run
// on as they were, and nothing points at an output that has gone.
TEST(BridgeEngineTest, AChoiceThatCannotBeHadLeavesTheOutputsAsTheyWere) {
    UdpReceiver receiver("127.0.0.1", 0);
    ASSERT_TRUE(receiver.IsOpen());
    dxOutputChoice address = dxOutputChoice::ArtnetTo("127.0.0.1");
    dxOutputChoice both = address;
    both.sacn = true;
    both.sacnUnicast = 0x7F000001;
    dxOutputChoice sacn = both;
    sacn.artnet = dxOutputChoice::Artnet::None;
    const struct {
        const char* what;
        dxOutputChoice choice;
        dxBridgeEngine::Output output;
    } starts[] = {
        {"address", address, dxBridgeEngine::Output::Address},
        {"sACN", sacn, dxBridgeEngine::Output::Sacn},
        {"both", both, dxBridgeEngine::Output::Address},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        CountingSource source;
        dxBridgeEngine engine(source, 0x205);
        engine.SetArtnetSocket(
            std::unique_ptr<dxArtnetSocket>(new dxArtnetSocket(true, receiver.Port())));
        std::string error;
        ASSERT_TRUE(engine.Choose(start.choice, &error)) << error;
        for (int i = 0; i < 3; ++i) engine.Tick();
        const dxBridgeEngine::State before = engine.GetState();
        ASSERT_EQ(start.output, before.output);

        dxOutputChoice elsewhere = sacn;
        elsewhere.sacnSocket.multicastInterface = 0x0A636363;  // 10.99.99.99
        EXPECT_FALSE(engine.Choose(0x207, 0, elsewhere, &error));
        EXPECT_EQ("--multicast-interface 10.99.99.99: this machine has no such address", error);

        dxOutputChoice newSocket = both;
        newSocket.sacnSocket.ttl = 9;
        {
            // A first socket of its kind before the limit: the sanitizers'
            // runtime opens descriptors of its own the first time it checks
            // an object's type.
            const dxSystemUdpSocket warm{dxUdpOptions::MulticastSender(dxMulticastOptions())};
        }
        rlimit limit = {};
        ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
        rlimit lowered = limit;
        lowered.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor());
        ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lowered));
        const bool chosen = engine.Choose(0x207, 0, newSocket, &error);
        setrlimit(RLIMIT_NOFILE, &limit);
        EXPECT_FALSE(chosen);
        EXPECT_EQ(0u, error.find("the sACN socket cannot be had: ")) << error;

        receiver.Drain();
        for (int i = 0; i < 50; ++i) engine.Tick();
        const dxBridgeEngine::State after = engine.GetState();
        EXPECT_EQ(before.output, after.output);
        EXPECT_EQ(0x205, after.universe);
        EXPECT_EQ(before.sacn, after.sacn);
        EXPECT_EQ(before.sacnDestination, after.sacnDestination);
        const dxEngineSnapshot snapshot = engine.Snapshot();
        if (start.choice.artnet == dxOutputChoice::Artnet::Address) {
            EXPECT_FALSE(receiver.Drain().empty()) << "Art-Net stopped";
        }
        if (start.choice.sacn) {
            EXPECT_GT(snapshot.counters.sacnSent, 0u) << "sACN stopped";
        }
    }
}

}  // namespace
#endif
