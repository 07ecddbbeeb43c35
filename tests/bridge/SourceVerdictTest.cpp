// Who another source of the universe is to this interface, and what
// receivers will make of the two: a table of the cases a show meets.

#include <gtest/gtest.h>

#include <string>

#include "bridge/SourceVerdict.h"

namespace {

const uint32_t kPrimary = 0x0A000001;  // 10.0.0.1
const uint32_t kRival = 0x0A000005;    // 10.0.0.5

dxAddressPriorities Slots(std::initializer_list<std::pair<int, int>> ranges, uint8_t priority) {
    dxAddressPriorities p = {};
    for (const auto& r : ranges) {
        for (int slot = r.first; slot <= r.second; ++slot) p[slot - 1] = priority;
    }
    return p;
}

struct Case {
    const char* what;
    bool backup;
    uint32_t namedPrimary;
    bool ourSlots;  // address-priority=1-96:150
    uint32_t from;
    bool sacn;
    uint8_t priority;
    bool theirSlots;  // 0xDD 97-512 at their priority
    size_t artnetSenders;
    dxSourceRole role;
    dxSourceOutcome outcome;
    bool warn;
};

TEST(SourceVerdictTest, RolesAndOutcomes) {
    using R = dxSourceRole;
    using O = dxSourceOutcome;
    const Case cases[] = {
        {"the primary alone", true, 0, false, kPrimary, true, 100, false, 0, R::Primary, O::None,
         false},
        {"the primary with our own 0xDD", true, 0, true, kPrimary, true, 150, false, 0, R::Primary,
         O::None, false},
        {"a panel owning 97-512 by 0xDD at equal priority", true, 0, true, kRival, true, 100, true,
         0, R::Other, O::NoOverlap, false},
        {"a rival with the whole universe at equal priority", false, 0, false, kRival, true, 100,
         false, 0, R::Other, O::MergeOrFlicker, true},
        {"a rival at a higher priority", false, 0, false, kRival, true, 120, false, 0, R::Other,
         O::TheirsWin, false},
        {"a rival at a lower priority", false, 0, false, kRival, true, 80, false, 0, R::Other,
         O::OursWins, false},
        {"a backup's rival above it is its primary without primary=", true, 0, false, kRival, true,
         120, false, 0, R::Primary, O::None, false},
        {"primary= named: a rival above is another source", true, kPrimary, false, kRival, true,
         120, false, 0, R::Other, O::TheirsWin, false},
        {"primary= named: the named host", true, kPrimary, false, kPrimary, true, 100, false, 0,
         R::Primary, O::None, false},
        {"a rival below our 0xDD slots, equal elsewhere", false, 0, true, kRival, true, 100, false,
         0, R::Other, O::OursWins, false},
        {"a rival at our slots' priority, whole universe", false, 0, true, kRival, true, 150, false,
         0, R::Other, O::MergeOrFlicker, true},
        {"Art-Net: a second source", false, 0, false, kRival, false, 0, false, 1, R::Other,
         O::NodesMerge, true},
        {"Art-Net: a third source", false, 0, false, kRival, false, 0, false, 2, R::Other,
         O::ThirdDropped, true},
        {"Art-Net: a backup's primary", true, 0, false, kPrimary, false, 0, false, 0, R::Primary,
         O::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dxOwnClaim us;
        us.sacn = true;
        us.artnet = true;
        us.backup = c.backup;
        us.primary = c.namedPrimary;
        us.hasSlots = c.ourSlots;
        us.slots = Slots({{1, 96}}, 150);
        us.cid[0] = 1;
        dxHeardSource s;
        s.protocol = c.sacn ? dxHeardSource::Protocol::Sacn : dxHeardSource::Protocol::Artnet;
        s.address = c.from;
        s.cid[0] = 2;
        s.priority = c.priority;
        s.hasSlots = c.theirSlots;
        s.slots = Slots({{97, 512}}, c.priority);
        s.sendsData = true;
        const dxSourceVerdict v = JudgeSource(us, s, c.artnetSenders);
        EXPECT_EQ(c.role, v.role);
        EXPECT_EQ(c.outcome, v.outcome);
        EXPECT_EQ(c.warn, v.warn);
        EXPECT_FALSE(OutcomeText(v).empty());
    }
}

// A source with this bridge's CID is a clone whatever else it is; one
// marked as another backup taking over is that; and the outcome says the
// priorities and the slot where they were compared.
TEST(SourceVerdictTest, CloneOtherBackupAndTheWords) {
    dxOwnClaim us;
    us.backup = true;
    us.cid[0] = 7;
    dxHeardSource s;
    s.address = kRival;
    s.sendsData = true;
    s.priority = 100;
    s.cid = us.cid;
    EXPECT_EQ(dxSourceRole::Clone, JudgeSource(us, s, 0).role);
    s.cid[0] = 8;
    s.otherBackup = true;
    EXPECT_EQ(dxSourceRole::Backup, JudgeSource(us, s, 0).role);
    EXPECT_EQ("backup", std::string(RoleName(dxSourceRole::Backup)));

    us.backup = false;
    s.otherBackup = false;
    s.hasSlots = true;
    s.slots = Slots({{5, 10}}, 100);
    EXPECT_EQ("receivers merge or flicker (priority 100 against our 100 on slot 5)",
              OutcomeText(JudgeSource(us, s, 0)));
    // Only the slots it claims count, and nothing it claims at 0.
    s.slots = {};
    EXPECT_EQ(dxSourceOutcome::NoOverlap, JudgeSource(us, s, 0).outcome);
    // A source known from discovery alone keeps no backup quiet, and its
    // priority is not known.
    s.hasSlots = false;
    s.sendsData = false;
    s.priority = 0;
    EXPECT_EQ(dxSourceOutcome::Elsewhere, JudgeSource(us, s, 0).outcome);
    us.backup = true;
    s.priority = 100;
    EXPECT_FALSE(CountsAsPrimary(us, s));
    // An Art-Net primary box that answers polls but whose data does not
    // reach us is named the primary all the same, and keeps nobody quiet.
    s.protocol = dxHeardSource::Protocol::Artnet;
    EXPECT_EQ(dxSourceRole::Primary, JudgeSource(us, s, 0).role);
    EXPECT_FALSE(CountsAsPrimary(us, s));
}

}  // namespace
