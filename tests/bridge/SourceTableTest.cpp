// The other sources of a universe, as a receiver would keep them: each
// leaves when a receiver lets go of it, a terminated stream at once, and a
// flood takes no more than the table's room.

#include <gtest/gtest.h>

#include <functional>

#include "bridge/SourceTable.h"

namespace {

typedef dxSourceTable::Clock Clock;
using std::chrono::milliseconds;

const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

dxCid Cid(uint8_t n) {
    dxCid c = {};
    c[0] = n;
    return c;
}

TEST(SourceTableTest, EachKindLeavesWhenAReceiverWouldLetGo) {
    struct Case {
        const char* what;
        std::function<void(dxSourceTable&, Clock::time_point)> hear;
        milliseconds stays, leaves;
    };
    const Case cases[] = {
        {"sACN data: E1.31's source-loss time",
         [](dxSourceTable& t, Clock::time_point at) {
             t.HearSacnData(5, Cid(5), "Desk", 100, false, at);
         },
         milliseconds(2400), milliseconds(2500)},
        {"sACN discovery alone: its interval and a little",
         [](dxSourceTable& t, Clock::time_point at) { t.HearSacnDiscovery(5, Cid(5), "Desk", at); },
         milliseconds(12000), milliseconds(12500)},
        {"ArtDmx: Art-Net's merge time-out",
         [](dxSourceTable& t, Clock::time_point at) { t.HearArtDmx(7, at); }, milliseconds(9900),
         milliseconds(10000)},
        {"an input gateway's poll reply",
         [](dxSourceTable& t, Clock::time_point at) { t.HearArtnetInput(7, "Gateway", at); },
         milliseconds(9900), milliseconds(10000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dxSourceTable table;
        c.hear(table, kStart);
        table.Forget(kStart + c.stays);
        EXPECT_EQ(1u, table.Sources().size());
        table.Forget(kStart + c.leaves);
        EXPECT_EQ(0u, table.Sources().size());
    }
}

TEST(SourceTableTest, OneSourceEachWithItsNamePriorityAndSlots) {
    dxSourceTable table;
    table.HearSacnDiscovery(5, Cid(5), "Panel", kStart);
    EXPECT_FALSE(table.Sources().at(0).sendsData) << "announced, its data elsewhere";
    table.HearSacnData(5, Cid(5), "Panel", 100, false, kStart + milliseconds(10));
    dxAddressPriorities slots = {};
    slots[96] = 100;
    table.HearSacnSlots(5, Cid(5), slots, kStart + milliseconds(20));
    table.HearArtDmx(5, kStart);  // the same host by Art-Net: a source of its own
    ASSERT_EQ(2u, table.Sources().size());
    const dxHeardSource* panel = table.Find(dxHeardSource::Protocol::Sacn, 5, nullptr);
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ("Panel", panel->name);
    EXPECT_TRUE(panel->sendsData);
    EXPECT_EQ(0, panel->SlotPriority(0));
    EXPECT_EQ(100, panel->SlotPriority(96));

    // Its 0xDD stops: every slot at its universe priority again; its data
    // stops, and its discovery keeps it, data no more.
    table.HearSacnData(5, Cid(5), "Panel", 100, false, kStart + milliseconds(2600));
    table.Forget(kStart + milliseconds(2600));
    EXPECT_EQ(100, table.Find(dxHeardSource::Protocol::Sacn, 5, nullptr)->SlotPriority(0));
    table.Forget(kStart + milliseconds(5200));
    ASSERT_NE(nullptr, table.Find(dxHeardSource::Protocol::Sacn, 5, nullptr));
    EXPECT_FALSE(table.Find(dxHeardSource::Protocol::Sacn, 5, nullptr)->sendsData);

    // A terminated stream leaves at once, discovery or not.
    const uint64_t version = table.Version();
    table.HearSacnData(5, Cid(5), "Panel", 100, true, kStart + milliseconds(5300));
    EXPECT_EQ(nullptr, table.Find(dxHeardSource::Protocol::Sacn, 5, nullptr));
    EXPECT_GT(table.Version(), version);
}

TEST(SourceTableTest, AFloodTakesNoMoreThanTheTablesRoom) {
    dxSourceTable table;
    for (uint8_t n = 0; n < 200; ++n) table.HearSacnData(n, Cid(n), "", 100, false, kStart);
    EXPECT_EQ(dxSourceTable::kMaxSources, table.Sources().size());
    EXPECT_EQ(200u - dxSourceTable::kMaxSources, table.Refused());
    // Those it holds leave in their time, and room is made.
    table.Forget(kStart + milliseconds(2500));
    table.HearSacnData(250, Cid(250), "", 100, false, kStart + milliseconds(2500));
    EXPECT_EQ(1u, table.Sources().size());
}

}  // namespace
