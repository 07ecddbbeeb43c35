// Two backups of one primary, on a simulated segment and clock: when the
// primary goes quiet, the backup with the lower address sends and the other
// stands by, whatever their timing, for Art-Net and sACN, with levels that
// change or not; neither flaps; and when the primary returns, both stand by.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/PrimaryEars.h"

namespace {

// Times of this type are worked out from a start and a count of milliseconds and never read from
// the system, so a case runs the same way each time.
typedef dxPrimaryEars::Clock Clock;
using std::chrono::milliseconds;

const uint16_t kUniverse = 5;
const uint32_t kNetwork = 0x0A000000;  // 10.0.0.0/24

// sACN's port 5568 of one host: what the others sent it.
class ScriptedPort : public dxUdpSocket {
  public:
    int SendTo(uint32_t, uint16_t, const uint8_t*, size_t) override { return 0; }
    // Hands over one datagram per call in arrival order, cut to the capacity if it is longer, and
    // returns false once the queue is empty. Of the info only the sender's address is filled in.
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

// The caller owns the socket; the bare pointer kept here lets Segment put datagrams into it. It
// stays null until the first Open, and a later Open makes it point to the newer socket.
class OnePortFactory : public dxUdpSocketFactory {
  public:
    std::unique_ptr<dxUdpSocket> Open(const dxUdpOptions&) override {
        opened = new ScriptedPort;
        return std::unique_ptr<dxUdpSocket>(opened);
    }
    ScriptedPort* opened = nullptr;
};

// Art-Net's node of one host: the last ArtDmx another host sent it.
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
    // Until something was heard the two outputs are left untouched. A single slot is kept, so of
    // two senders heard since the last look just the later one shows, unlike the sACN queue, which
    // keeps both.
    bool LastDmxHeard(dxArtnetNode::Clock::time_point* at, uint32_t* from) const override {
        if (!heard) return false;
        *at = lastAt;
        *from = lastFrom;
        return true;
    }
    size_t NodeCount() const override { return 0; }
    std::vector<dxArtnetNode::Node> Nodes() const override { return {}; }

    bool heard = false;
    dxArtnetNode::Clock::time_point lastAt;
    uint32_t lastFrom = 0;
};

// A sender's cadence: a burst of four at a start, then every tick while
// its levels change, or a keep-alive otherwise.
struct Cadence {
    bool changing = false;
    Clock::duration keepAlive = milliseconds(1025);
    int burstLeft = 0;
    Clock::time_point last;

    void Start() { burstLeft = 4; }
    // Asking uses up the answer: a true lowers the burst and restarts the keep-alive, so call it
    // only when the packet will really go out. With static levels and 1025 ms, a start at 0 sends
    // at 0, 25, 50 and 75 ms, then at 1100 ms.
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
    Backup(uint32_t address, bool sacn, Clock::time_point start) : address(address) {
        dxPrimaryEars::Settings settings;
        settings.sacn = sacn;
        settings.artnetNodes = !sacn;
        // The low byte of the address, 10 or 20, sets the two backups' CIDs apart, and both from
        // the primary's 0xEE.
        settings.cid[0] = static_cast<uint8_t>(address);
        cid = settings.cid;
        // The lambda takes a copy of the address and so does not depend on this object.
        const uint32_t own = address;
        ears.reset(new dxPrimaryEars(settings, start, sockets, [own] {
            dxIpv4Network n;
            n.address = own;
            n.netmask = 0xFFFFFF00;
            n.hasBroadcast = true;
            return std::vector<dxIpv4Network>{n};
        }));
    }
    uint32_t address;
    dxCid cid;
    // Declared ahead of the ears, so the factory is built before them and destroyed after them.
    OnePortFactory sockets;
    ScriptedNodes nodes;
    std::unique_ptr<dxPrimaryEars> ears;
    Cadence cadence;
    int takeovers = 0;
    int stepBacks = 0;
    bool Sending() const { return ears->Decision().Sending(); }
};

struct Case {
    const char* what;
    bool sacn;
    bool changing;
    // Has to be a multiple of 5 from 0 to 20: time moves in steps of 5 ms, and a backup with
    // another phase would never tick.
    int lowerPhaseMs, higherPhaseMs;  // where in the primary's 25 ms each one ticks
    // 1 lies below both backups' addresses and 30 above both. It must not be 10 or 20, as Send
    // leaves out the backup whose address is the sender's.
    uint32_t primary;                 // its host number
    int primaryReturnsAtMs;           // 0: never
};

class Segment {
  public:
    Segment(const Case& c, Clock::time_point start) : m_case(c) {
        m_backups.emplace_back(new Backup(kNetwork | 10, c.sacn, start));
        m_backups.emplace_back(new Backup(kNetwork | 20, c.sacn, start));
        // Same order as m_backups, since Step looks both up by one index.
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
        // Delivery comes before the ticks, so nothing sent in this step is heard in it. Two
        // backups with equal phases therefore both decide before either can hear the other.
        for (auto& deliver : m_inFlight) deliver();
        m_inFlight.clear();
        const bool primaryTicks = ms % 25 == 0;
        // SendsAt stands last so that a silent primary leaves its cadence alone. On its return the
        // keep-alive is long overdue and it sends on its first tick.
        if (primaryTicks && primaryAlive && m_primary.SendsAt(now)) {
            Send(kNetwork | m_case.primary, {}, now, 0);
        }
        for (size_t i = 0; i < m_backups.size(); ++i) {
            if (ms % 25 != m_phases[i]) continue;
            Backup* b = m_backups[i].get();
            const dxBackupRule::Change change =
                b->ears->Update(now, true, kUniverse, m_case.sacn ? nullptr : &b->nodes);
            if (change == dxBackupRule::Change::TookOver) {
                ++b->takeovers;
                // Started before the send below, so the burst's first packet goes out on the tick
                // of the takeover itself.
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
            // Asked after Update, so this tick's decision counts: a backup that has just taken
            // over sends now, and the burst is not used up while standing by.
            if (b->Sending() && b->cadence.SendsAt(now)) Send(b->address, b->cid, now, 0);
        }
    }

    Backup& Lower() { return *m_backups[0]; }
    Backup& Higher() { return *m_backups[1]; }

  private:
    void Send(uint32_t from, const dxCid& cid, Clock::time_point now, uint8_t options) {
        for (auto& held : m_backups) {
            // The deliveries queued below keep this pointer; it stays good because m_backups holds
            // its entries by unique_ptr for the life of the segment.
            Backup* b = held.get();
            if (b->address == from) continue;
            if (m_case.sacn) {
                dxE131Data data;
                data.cid = cid;
                // The primary is passed in with an empty CID and gets its own here.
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
                m_inFlight.push_back([b, now, from] {
                    b->nodes.heard = true;
                    // The time of sending, one step before the delivery runs.
                    b->nodes.lastAt = now;
                    b->nodes.lastFrom = from;
                });
            }
        }
    }

    Case m_case;
    std::vector<std::unique_ptr<Backup>> m_backups;
    Cadence m_primary;
    std::vector<int> m_phases;
    std::vector<std::function<void()>> m_inFlight;
};

TEST(PrimaryEarsTest, OfTwoBackupsTheLowerAddressSendsAndNeitherFlaps) {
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An hour past the clock's zero, so a time point still at its default counts as long ago.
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
                // Kept from the first failure on, so the failed check below prints the moment it
                // began.
                wrongAtMs = ms;
            }
        }
        EXPECT_EQ(-1, wrongAtMs) << "the lower sends, the higher stands by";
        // Flapping would show here as a second takeover, even if the lower were sending again by
        // the end.
        EXPECT_EQ(1, segment.Lower().takeovers);
        EXPECT_LE(segment.Higher().takeovers, 1) << "at most once, at about the same moment";
        // Either it never took over, or it did once and gave way again.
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

}  // namespace
