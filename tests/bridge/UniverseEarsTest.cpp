// A backup's ears on a simulated segment and clock. Two backups of one
// primary: when the primary goes quiet, ends its stream or loses its
// interface, the backup with the lower address sends and the other stands
// by, whatever their timing, for Art-Net and sACN, with levels that change
// or not; neither flaps; and when the primary returns, both stand by. A
// lone backup started beside a live primary never sends. A panel that owns
// other slots by per-address priority never keeps the backup quiet.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bridge/SourceVerdict.h"
#include "bridge/UniverseEars.h"

namespace {

typedef dxUniverseEars::Clock Clock;
using std::chrono::milliseconds;

const uint16_t kUniverse = 5;
const uint32_t kNetwork = 0x0A000000;  // 10.0.0.0/24

// sACN's port 5568 of one host: what the others sent it.
class ScriptedPort : public dxUdpSocket {
  public:
    int SendTo(uint32_t, uint16_t, const uint8_t*, size_t) override { return 0; }
    bool Receive(uint8_t* buffer, size_t capacity, size_t* size, dxDatagramInfo* info) override {
        if (incoming.empty()) return false;
        const auto& d = incoming.front();
        *size = std::min(capacity, d.first.size());
        std::copy(d.first.begin(), d.first.begin() + static_cast<std::ptrdiff_t>(*size), buffer);
        info->from = d.second;
        incoming.pop_front();
        return true;
    }
    bool JoinGroup(uint32_t, uint32_t) override { return true; }

    std::deque<std::pair<std::vector<uint8_t>, uint32_t>> incoming;
};

class OnePortFactory : public dxUdpSocketFactory {
  public:
    std::unique_ptr<dxUdpSocket> Open(const dxUdpOptions&) override {
        opened = new ScriptedPort;
        return std::unique_ptr<dxUdpSocket>(opened);
    }
    ScriptedPort* opened = nullptr;
};

// Art-Net's node of one host: the ArtDmx other hosts sent it.
class ScriptedNodes : public dxNodesChannel {
  public:
    bool IsOpen() const override { return true; }
    dxDmxSink* Sink() override { return nullptr; }
    void SetPortAddress(uint16_t) override {}
    void Service(bool) override {}
    bool CanWaitForDatagrams() const override { return false; }
    bool WaitReadable(int) override { return false; }
    void SetEventFunction(dxArtnetNode::EventFunction) override {}
    void SetBackup(bool, bool) override {}
    std::vector<dxArtnetNode::Sender> Senders() const override {
        std::vector<dxArtnetNode::Sender> all;
        for (const auto& s : senders) all.push_back(s.second);
        return all;
    }
    size_t NodeCount() const override { return 0; }
    std::vector<dxArtnetNode::Node> Nodes() const override { return {}; }

    void Hear(uint32_t from, dxArtnetNode::Clock::time_point at) {
        dxArtnetNode::Sender& s = senders[from];
        s.address = from;
        s.dmxHeard = true;
        s.lastDmx = at;
    }
    std::map<uint32_t, dxArtnetNode::Sender> senders;
};

// A sender's cadence: a burst of four at a start, then every tick while
// its levels change, or a keep-alive otherwise.
struct Cadence {
    bool changing = false;
    Clock::duration keepAlive = milliseconds(1025);
    int burstLeft = 0;
    Clock::time_point last;

    void Start() { burstLeft = 4; }
    bool SendsAt(Clock::time_point now) {
        if (burstLeft > 0 || changing || now - last >= keepAlive) {
            if (burstLeft > 0) --burstLeft;
            last = now;
            return true;
        }
        return false;
    }
};

struct Backup {
    Backup(uint32_t address, bool sacn, Clock::time_point start,
           Clock::duration timeout = dxBackupRule::kDefaultTimeout)
        : address(address) {
        dxUniverseEars::Settings settings;
        settings.sacn = sacn;
        settings.artnetNodes = !sacn;
        settings.timeout = timeout;
        settings.claim.backup = true;
        settings.claim.sacn = sacn;
        settings.claim.artnet = !sacn;
        settings.claim.cid[0] = static_cast<uint8_t>(address);
        cid = settings.claim.cid;
        const uint32_t own = address;
        ears.reset(new dxUniverseEars(settings, start, sockets, [own] {
            dxIpv4Network n;
            n.address = own;
            n.netmask = 0xFFFFFF00;
            n.hasBroadcast = true;
            return std::vector<dxIpv4Network>{n};
        }));
    }
    uint32_t address;
    dxCid cid;
    OnePortFactory sockets;
    ScriptedNodes nodes;
    std::unique_ptr<dxUniverseEars> ears;
    Cadence cadence;
    int takeovers = 0;
    int stepBacks = 0;
    bool Sending() const { return ears->Decision().Sending(); }
};

struct Case {
    const char* what;
    bool sacn;
    bool changing;
    int lowerPhaseMs, higherPhaseMs;  // where in the primary's 25 ms each one ticks
    uint32_t primary;                 // its host number
    int primaryReturnsAtMs;           // 0: never
    // sACN: at 8 s the primary ends its stream (SIGTERM, or its interface
    // unplugged) instead of going quiet.
    bool endsItsStream = false;
};

class Segment {
  public:
    Segment(const Case& c, Clock::time_point start) : m_case(c) {
        m_backups.emplace_back(new Backup(kNetwork | 10, c.sacn, start));
        m_backups.emplace_back(new Backup(kNetwork | 20, c.sacn, start));
        m_phases = {c.lowerPhaseMs, c.higherPhaseMs};
        m_primary.changing = c.changing;
        m_primary.keepAlive = milliseconds(c.sacn ? 900 : 1025);
        m_primary.Start();
        for (auto& b : m_backups) {
            b->cadence.changing = c.changing;
            b->cadence.keepAlive = m_primary.keepAlive;
        }
    }

    // 5 ms of the segment: what was sent in the last 5 ms arrives, then
    // each host whose tick it is ticks (the primary at 0 ms of every 25).
    void Step(int ms, Clock::time_point now, bool primaryAlive) {
        for (auto& deliver : m_inFlight) deliver();
        m_inFlight.clear();
        const bool primaryTicks = ms % 25 == 0;
        if (primaryTicks && primaryAlive && m_primary.SendsAt(now)) {
            Send(kNetwork | m_case.primary, {}, now, 0);
        }
        if (m_case.endsItsStream && m_case.sacn && ms == 8000) {
            for (int i = 0; i < 3; ++i) {
                Send(kNetwork | m_case.primary, {}, now, e131::kOptionStreamTerminated);
            }
        }
        for (size_t i = 0; i < m_backups.size(); ++i) {
            if (ms % 25 != m_phases[i]) continue;
            Backup* b = m_backups[i].get();
            const dxBackupRule::Change change =
                b->ears->Update(now, true, kUniverse, m_case.sacn ? nullptr : &b->nodes);
            if (change == dxBackupRule::Change::TookOver) {
                ++b->takeovers;
                b->cadence.Start();
            }
            if (change == dxBackupRule::Change::SteppedBack) {
                ++b->stepBacks;
                // sACN ends its stream at once.
                if (m_case.sacn) {
                    for (int i = 0; i < 3; ++i) {
                        Send(b->address, b->cid, now, e131::kOptionStreamTerminated);
                    }
                }
            }
            if (b->Sending() && b->cadence.SendsAt(now)) Send(b->address, b->cid, now, 0);
        }
    }

    Backup& Lower() { return *m_backups[0]; }
    Backup& Higher() { return *m_backups[1]; }

  private:
    void Send(uint32_t from, const dxCid& cid, Clock::time_point now, uint8_t options) {
        for (auto& held : m_backups) {
            Backup* b = held.get();
            if (b->address == from) continue;
            if (m_case.sacn) {
                dxE131Data data;
                data.cid = cid;
                if (from == (kNetwork | m_case.primary)) data.cid[0] = 0xEE;
                data.universe = kUniverse;
                data.options = options;
                const std::vector<uint8_t> bytes = BuildE131Data(data);
                m_inFlight.push_back([b, bytes, from] {
                    // Not listening yet: lost.
                    if (b->sockets.opened != nullptr) {
                        b->sockets.opened->incoming.push_back(std::make_pair(bytes, from));
                    }
                });
            } else {
                m_inFlight.push_back([b, now, from] { b->nodes.Hear(from, now); });
            }
        }
    }

    Case m_case;
    std::vector<std::unique_ptr<Backup>> m_backups;
    Cadence m_primary;
    std::vector<int> m_phases;
    std::vector<std::function<void()>> m_inFlight;
};

TEST(UniverseEarsTest, OfTwoBackupsTheLowerAddressSendsAndNeitherFlaps) {
    const Case cases[] = {
        {"Art-Net, static, in step", false, false, 5, 5, 1, 0},
        {"Art-Net, changing, in step", false, true, 5, 5, 1, 0},
        {"Art-Net, static, the higher first", false, false, 20, 5, 30, 0},
        {"Art-Net, changing, the higher first", false, true, 15, 0, 30, 0},
        {"Art-Net, static, the lower first", false, false, 0, 20, 1, 0},
        {"Art-Net, static, the primary returns", false, false, 10, 5, 30, 25000},
        {"sACN, static, in step", true, false, 5, 5, 1, 0},
        {"sACN, changing, in step", true, true, 10, 10, 30, 0},
        {"sACN, static, the higher first", true, false, 20, 0, 30, 0},
        {"sACN, changing, the higher first", true, true, 15, 5, 1, 0},
        {"sACN, changing, the lower first", true, true, 0, 15, 1, 0},
        {"sACN, changing, the primary returns", true, true, 20, 5, 1, 25000},
        {"sACN, static, the primary returns", true, false, 5, 15, 30, 25000},
        {"sACN, static, in step, the stream ended", true, false, 5, 5, 1, 0, true},
        {"sACN, changing, the higher first, the stream ended", true, true, 20, 0, 30, 0, true},
        {"sACN, static, the lower first, the stream ended", true, false, 0, 20, 1, 0, true},
        {"sACN, changing, in step, the stream ended", true, true, 10, 10, 30, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
        Segment segment(c, start);
        // The primary sends for 8 s, then goes quiet; it may come back.
        const int endMs = c.primaryReturnsAtMs != 0 ? 35000 : 40000;
        int wrongAtMs = -1;  // the first moment the settled state did not hold
        for (int ms = 0; ms <= endMs; ms += 5) {
            const bool alive =
                ms < 8000 || (c.primaryReturnsAtMs != 0 && ms >= c.primaryReturnsAtMs);
            segment.Step(ms, start + milliseconds(ms), alive);
            // From 6 s after the primary went quiet until it returns, one
            // sends, the lower, and nothing changes.
            const bool settled =
                ms >= 14000 && (c.primaryReturnsAtMs == 0 || ms < c.primaryReturnsAtMs);
            if (settled && wrongAtMs < 0 &&
                (!segment.Lower().Sending() || segment.Higher().Sending())) {
                wrongAtMs = ms;
            }
        }
        EXPECT_EQ(-1, wrongAtMs) << "the lower sends, the higher stands by";
        EXPECT_EQ(1, segment.Lower().takeovers);
        EXPECT_LE(segment.Higher().takeovers, 1) << "at most once, at about the same moment";
        EXPECT_EQ(segment.Higher().takeovers, segment.Higher().stepBacks);
        if (c.primaryReturnsAtMs != 0) {
            EXPECT_EQ(1, segment.Lower().stepBacks) << "the primary is back";
            EXPECT_FALSE(segment.Lower().Sending());
            EXPECT_FALSE(segment.Higher().Sending());
        } else {
            EXPECT_EQ(0, segment.Lower().stepBacks);
        }
    }
}

// A backup started beside a primary that has long been sending, at every
// allowed time-out, with the primary at a higher or a lower address and its
// keep-alive at any point of its second: it never takes over.
TEST(UniverseEarsTest, ALoneBackupStartedBesideALivePrimaryNeverSends) {
    for (bool sacn : {false, true}) {
        for (int timeoutMs : {1500, 2000, 2500}) {
            for (uint32_t primary : {1u, 30u}) {
                for (int sinceKeepAliveMs : {0, 300, 700, 1000}) {
                    SCOPED_TRACE(std::string(sacn ? "sACN" : "Art-Net") + ", time-out " +
                                 std::to_string(timeoutMs) + " ms, primary host " +
                                 std::to_string(primary) + ", last keep-alive " +
                                 std::to_string(sinceKeepAliveMs) + " ms before the start");
                    const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
                    Backup backup(kNetwork | 10, sacn, start, milliseconds(timeoutMs));
                    Cadence cadence;
                    cadence.keepAlive = milliseconds(sacn ? 900 : 1025);
                    cadence.last = start - milliseconds(sinceKeepAliveMs);
                    int takeovers = 0;
                    for (int ms = 0; ms <= 20000; ms += 5) {
                        const Clock::time_point now = start + milliseconds(ms);
                        if (ms % 25 == 0 && cadence.SendsAt(now)) {
                            if (sacn && backup.sockets.opened != nullptr) {
                                dxE131Data data;
                                data.cid[0] = 0xEE;
                                data.universe = kUniverse;
                                backup.sockets.opened->incoming.push_back(
                                    std::make_pair(BuildE131Data(data), kNetwork | primary));
                            } else if (!sacn) {
                                backup.nodes.Hear(kNetwork | primary, now);
                            }
                        }
                        if (ms % 25 != 10) continue;
                        if (backup.ears->Update(now, true, kUniverse,
                                                sacn ? nullptr : &backup.nodes) ==
                            dxBackupRule::Change::TookOver) {
                            ++takeovers;
                        }
                    }
                    EXPECT_EQ(0, takeovers);
                }
            }
        }
    }
}

// The show: desk A's backup owns slots 1-96 by per-address priority (150),
// a house-light panel owns 97-512 (100). The panel keeps sending; it never
// keeps the backup quiet, so once the primary dies the backup sends within
// its time-out, and it names the panel as another source with no overlap.
TEST(UniverseEarsTest, APanelThatOwnsOtherSlotsIsNotThePrimary) {
    const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
    dxUniverseEars::Settings settings;
    settings.sacn = true;
    settings.claim.backup = true;
    settings.claim.sacn = true;
    settings.claim.hasSlots = true;
    for (int slot = 0; slot < 96; ++slot) settings.claim.slots[slot] = 150;
    settings.claim.cid[0] = 10;
    OnePortFactory sockets;
    dxUniverseEars ears(settings, start, sockets, [] {
        dxIpv4Network n;
        n.address = kNetwork | 10;
        n.netmask = 0xFFFFFF00;
        n.hasBroadcast = true;
        return std::vector<dxIpv4Network>{n};
    });
    auto send = [&](uint32_t host, uint8_t startCode, const dxAddressPriorities& slots) {
        if (sockets.opened == nullptr) return;
        dxE131Data data;
        data.cid[0] = static_cast<uint8_t>(host);
        data.universe = kUniverse;
        data.startCode = startCode;
        if (startCode == e131::kStartCodePriorities) data.slots = slots;
        sockets.opened->incoming.push_back(std::make_pair(BuildE131Data(data), kNetwork | host));
    };
    dxAddressPriorities primarySlots = {}, panelSlots = {};
    for (int slot = 0; slot < 512; ++slot) (slot < 96 ? primarySlots : panelSlots)[slot] = 150;
    for (int slot = 96; slot < 512; ++slot) panelSlots[slot] = 100;
    int tookOverAtMs = -1;
    for (int ms = 0; ms <= 12000 && tookOverAtMs < 0; ms += 25) {
        const bool primaryAlive = ms < 5000;
        if (ms % 900 == 0) {
            if (primaryAlive) send(1, e131::kStartCodeLevels, {});
            if (primaryAlive) send(1, e131::kStartCodePriorities, primarySlots);
            send(5, e131::kStartCodeLevels, {});
            send(5, e131::kStartCodePriorities, panelSlots);
        }
        if (ears.Update(start + milliseconds(ms), true, kUniverse, nullptr) ==
            dxBackupRule::Change::TookOver) {
            tookOverAtMs = ms;
        }
    }
    EXPECT_GE(tookOverAtMs, 5000) << "never beside the live primary";
    EXPECT_LE(tookOverAtMs, 5000 + 2500 + 1000) << "within the time-out of the primary's death";
    const std::vector<dxSourceReport> report = ears.Report();
    bool panelSeen = false;
    for (const dxSourceReport& r : report) {
        if (r.source.address != (kNetwork | 5)) continue;
        panelSeen = true;
        EXPECT_EQ(dxSourceRole::Other, r.verdict.role);
        EXPECT_EQ(dxSourceOutcome::NoOverlap, r.verdict.outcome);
    }
    EXPECT_TRUE(panelSeen);
}

// With primary= named, a source at a higher priority is another source: it
// neither keeps the backup quiet nor ends its primary.
TEST(UniverseEarsTest, ANamedPrimaryIsTheOnlyPrimary) {
    const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
    Backup backup(kNetwork | 10, true, start);
    dxUniverseEars::Settings settings = backup.ears->GetSettings();
    settings.claim.primary = kNetwork | 1;
    backup.ears->Reconfigure(settings);
    auto send = [&](uint32_t host, uint8_t priority, uint8_t options) {
        if (backup.sockets.opened == nullptr) return;
        dxE131Data data;
        data.cid[0] = static_cast<uint8_t>(host);
        data.universe = kUniverse;
        data.priority = priority;
        data.options = options;
        backup.sockets.opened->incoming.push_back(
            std::make_pair(BuildE131Data(data), kNetwork | host));
    };
    int tookOverAtMs = -1;
    for (int ms = 0; ms <= 10000 && tookOverAtMs < 0; ms += 25) {
        if (ms % 900 == 0 && ms < 3000) send(1, 100, 0);
        if (ms == 3000) send(7, 150, e131::kOptionStreamTerminated);  // a rival's end: not ours
        if (ms % 100 == 0) send(7, 150, 0);                           // a rival above, all along
        if (backup.ears->Update(start + milliseconds(ms), true, kUniverse, nullptr) ==
            dxBackupRule::Change::TookOver) {
            tookOverAtMs = ms;
        }
    }
    // The primary's last packet at 2.7 s, then its 2.5 s time-out.
    EXPECT_GE(tookOverAtMs, 5200);
    EXPECT_LE(tookOverAtMs, 5300);
}

}  // namespace

namespace {

// A socket whose port another program holds without sharing it.
class HeldPort : public dxUdpSocket {
  public:
    int SendTo(uint32_t, uint16_t, const uint8_t*, size_t) override { return -1; }
    bool IsOpen() const override { return false; }
    bool Open() override { return false; }
};

class HeldPortFactory : public dxUdpSocketFactory {
  public:
    std::unique_ptr<dxUdpSocket> Open(const dxUdpOptions& options) override {
        opened.push_back(options);
        return std::unique_ptr<dxUdpSocket>(new HeldPort);
    }
    std::vector<dxUdpOptions> opened;
};

// An interface that is no backup listens on its universe's group and on
// discovery's, bound to each group; where port 5568 is held, it says that
// the other sources cannot be heard, and tries again once a second.
TEST(UniverseEarsTest, WithPort5568HeldTheOtherSourcesAreUnheardAndTriedAgain) {
    const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
    dxUniverseEars::Settings settings;
    settings.sacn = true;
    settings.claim.sacn = true;
    HeldPortFactory sockets;
    dxUniverseEars ears(settings, start, sockets, [] { return std::vector<dxIpv4Network>(); });
    EXPECT_FALSE(ears.SourcesUnheard()) << "nothing tried yet";
    ears.Update(start, true, kUniverse, nullptr);
    EXPECT_TRUE(ears.SourcesUnheard());
    EXPECT_FALSE(ears.Deaf()) << "only a backup is deaf";
    ASSERT_EQ(1u, sockets.opened.size());
    EXPECT_EQ(e131::MulticastGroup(kUniverse), sockets.opened[0].localAddress);
    EXPECT_EQ(5568, sockets.opened[0].localPort);
    ears.Update(start + milliseconds(500), true, kUniverse, nullptr);
    EXPECT_EQ(1u, sockets.opened.size()) << "not before a second";
    ears.Update(start + milliseconds(1000), true, kUniverse, nullptr);
    EXPECT_EQ(2u, sockets.opened.size());
}

}  // namespace
