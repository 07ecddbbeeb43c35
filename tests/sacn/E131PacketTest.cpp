// The sACN packets byte by byte: whole packets against the layout of
// E1.31-2018, written out here field by field.

#include <gtest/gtest.h>

#include "sacn/E131Packet.h"

namespace {

typedef std::vector<uint8_t> Bytes;

dxCid ExampleCid() {
    dxCid cid;
    for (size_t i = 0; i < cid.size(); ++i) cid[i] = static_cast<uint8_t>(0xA0 + i);
    return cid;
}

void Append(Bytes* p, std::initializer_list<uint8_t> bytes) {
    p->insert(p->end(), bytes);
}

// The root layer as the standard lays it out.
Bytes Root(uint16_t length, uint8_t vector) {
    Bytes p = {0x00, 0x10, 0x00, 0x00, 'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
    Append(&p, {static_cast<uint8_t>(0x70 | ((length - 16) >> 8)),
                static_cast<uint8_t>((length - 16) & 0xFF), 0, 0, 0, vector});
    const dxCid cid = ExampleCid();
    p.insert(p.end(), cid.begin(), cid.end());
    return p;
}

Bytes Name(const std::string& name) {
    Bytes field(64, 0);
    std::copy(name.begin(), name.end(), field.begin());
    return field;
}

TEST(E131PacketTest, DataPacketsFieldByField) {
    const struct {
        uint16_t universe;
        uint8_t priority;
        uint8_t sequence;
        uint8_t options;
    } cases[] = {{1, 100, 0, 0}, {6, 0, 255, 0x40}, {63999, 200, 17, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.universe);
        dxE131Data d;
        d.cid = ExampleCid();
        d.sourceName = "Veldrin Interface on stage";
        d.priority = c.priority;
        d.sequence = c.sequence;
        d.options = c.options;
        d.universe = c.universe;
        for (int i = 0; i < 512; ++i) d.slots[i] = static_cast<uint8_t>(i * 3);

        Bytes expected = Root(638, 0x04);                         // VECTOR_ROOT_E131_DATA
        Append(&expected, {0x72, 0x58, 0x00, 0x00, 0x00, 0x02});  // framing: 600 bytes, data packet
        const Bytes name = Name("Veldrin Interface on stage");
        expected.insert(expected.end(), name.begin(), name.end());
        Append(&expected,
               {c.priority, 0x00, 0x00, c.sequence, c.options,
                static_cast<uint8_t>(c.universe >> 8), static_cast<uint8_t>(c.universe & 0xFF)});
        Append(&expected, {0x72, 0x0B, 0x02, 0xA1, 0x00, 0x00, 0x00, 0x01, 0x02, 0x01, 0x00});
        for (int i = 0; i < 512; ++i) expected.push_back(static_cast<uint8_t>(i * 3));
        ASSERT_EQ(638u, expected.size());
        EXPECT_EQ(expected, BuildE131Data(d));

        dxE131Data back;
        ASSERT_TRUE(ParseE131Data(expected.data(), expected.size(), &back));
        EXPECT_EQ(d.cid, back.cid);
        EXPECT_EQ(d.sourceName, back.sourceName);
        EXPECT_EQ(c.priority, back.priority);
        EXPECT_EQ(c.sequence, back.sequence);
        EXPECT_EQ(c.options, back.options);
        EXPECT_EQ(c.universe, back.universe);
        EXPECT_EQ(d.slots, back.slots);
    }
}

TEST(E131PacketTest, SourceNamesAreCutToSixtyThreeBytesOnACharacterBoundary) {
    const std::string exact(63, 'n');
    EXPECT_EQ(exact, e131::FitSourceName(exact));
    EXPECT_EQ(exact, e131::FitSourceName(exact + "more"));
    // 62 bytes, then a two-byte character that would end past 63: it goes whole.
    const std::string split = std::string(62, 'n') + "\xC3\xA9";
    EXPECT_EQ(std::string(62, 'n'), e131::FitSourceName(split));
    const std::string fits = std::string(61, 'n') + "\xC3\xA9";
    EXPECT_EQ(fits, e131::FitSourceName(fits + "x"));
    dxE131Data d;
    d.sourceName = split + "tail";
    const Bytes p = BuildE131Data(d);
    EXPECT_EQ(Name(std::string(62, 'n')), Bytes(p.begin() + 44, p.begin() + 108));
}

TEST(E131PacketTest, UniverseDiscoveryFieldByField) {
    Bytes expected = Root(122, 0x08);                         // VECTOR_ROOT_E131_EXTENDED
    Append(&expected, {0x70, 0x54, 0x00, 0x00, 0x00, 0x02});  // framing: 84 bytes, discovery
    const Bytes name = Name("Veldrin Interface on stage");
    expected.insert(expected.end(), name.begin(), name.end());
    Append(&expected, {0, 0, 0, 0});                                      // reserved
    Append(&expected, {0x70, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00});  // list, page 0 of 0
    Append(&expected, {0x00, 0x06});                                      // universe 6
    EXPECT_EQ(expected, BuildE131Discovery(ExampleCid(), "Veldrin Interface on stage", {6}));

    dxCid cid;
    std::string name2;
    std::vector<uint16_t> universes;
    ASSERT_TRUE(ParseE131Discovery(expected.data(), expected.size(), &cid, &name2, &universes));
    EXPECT_EQ(ExampleCid(), cid);
    EXPECT_EQ((std::vector<uint16_t>{6}), universes);
}

// E1.31-2018 6.3: root vector 0x00000008, framing vector 0x00000001, its
// own sequence number, the sync address and two reserved bytes: 49 in all.
TEST(E131PacketTest, SynchronizationPacketFieldByField) {
    Bytes expected = Root(49, 0x08);                          // VECTOR_ROOT_E131_EXTENDED
    Append(&expected, {0x70, 0x0B, 0x00, 0x00, 0x00, 0x01});  // framing: 11 bytes, sync
    Append(&expected, {0x2A, 0x1B, 0x58, 0x00, 0x00});        // sequence 42, universe 7000
    EXPECT_EQ(expected, BuildE131Sync(ExampleCid(), 42, 7000));

    dxCid cid;
    uint8_t sequence = 0;
    uint16_t address = 0;
    ASSERT_TRUE(ParseE131Sync(expected.data(), expected.size(), &cid, &sequence, &address));
    EXPECT_EQ(ExampleCid(), cid);
    EXPECT_EQ(42, sequence);
    EXPECT_EQ(7000, address);
    // Not a discovery packet, nor data; a sync of universe 0 is none.
    std::string name;
    std::vector<uint16_t> universes;
    EXPECT_FALSE(ParseE131Discovery(expected.data(), expected.size(), &cid, &name, &universes));
    const Bytes none = BuildE131Sync(ExampleCid(), 0, 0);
    EXPECT_FALSE(ParseE131Sync(none.data(), none.size(), &cid, &sequence, &address));
}

// A data packet that names its sync universe, and one of 512 priorities:
// only those two fields differ from the levels' packet.
TEST(E131PacketTest, DataPacketsNameTheirSyncUniverseAndCarryPriorities) {
    dxE131Data d;
    d.cid = ExampleCid();
    d.universe = 6;
    const Bytes plain = BuildE131Data(d);
    d.syncAddress = 7000;
    Bytes synced = plain;
    synced[109] = 0x1B;
    synced[110] = 0x58;
    EXPECT_EQ(synced, BuildE131Data(d));
    dxE131Data back;
    ASSERT_TRUE(ParseE131Data(synced.data(), synced.size(), &back));
    EXPECT_EQ(7000, back.syncAddress);

    d.startCode = e131::kStartCodePriorities;
    for (int i = 0; i < 512; ++i) d.slots[i] = i < 96 ? 150 : 0;
    const Bytes priorities = BuildE131Data(d);
    EXPECT_EQ(0xDD, priorities[125]);
    EXPECT_EQ(150, priorities[126]);
    EXPECT_EQ(0, priorities[126 + 96]);
    // Levels readers never take priorities for levels.
    EXPECT_FALSE(ParseE131Data(priorities.data(), priorities.size(), &back));
    dxE131Source source;
    EXPECT_FALSE(ParseE131Source(priorities.data(), priorities.size(), &source));
}

TEST(E131PacketTest, ParsersRefuseWhatIsNotThePacket) {
    dxE131Data d;
    Bytes p = BuildE131Data(d);
    dxE131Data back;
    for (size_t at : {0u, 4u, 17u, 21u, 43u, 117u, 118u, 124u, 125u}) {
        Bytes changed = p;
        changed[at] ^= 0x01;
        EXPECT_FALSE(ParseE131Data(changed.data(), changed.size(), &back)) << "byte " << at;
    }
    EXPECT_FALSE(ParseE131Data(p.data(), p.size() - 1, &back));
    EXPECT_EQ(0xEFFF0006u, e131::MulticastGroup(6));
    EXPECT_EQ(0xEFFFFAD6u, e131::MulticastGroup(e131::kDiscoveryUniverse));
}

}  // namespace

namespace {

// A data packet of `slots` levels, its lengths made to fit, as senders
// other than ours may send fewer than 512.
std::vector<uint8_t> DataPacketOf(size_t slots, const dxE131Data& data) {
    std::vector<uint8_t> p = BuildE131Data(data);
    p.resize(126 + slots);
    for (size_t at : {16, 38, 115}) {
        const size_t length = p.size() - at;
        p[at] = static_cast<uint8_t>(0x70 | (length >> 8));
        p[at + 1] = static_cast<uint8_t>(length & 0xFF);
    }
    p[123] = static_cast<uint8_t>((slots + 1) >> 8);  // Property value count
    p[124] = static_cast<uint8_t>((slots + 1) & 0xFF);
    return p;
}

}  // namespace

// What a backup reads of another source's packets: who, at which priority,
// whether the stream ends, for which universe, whatever the slot count.
TEST(E131PacketTest, TheSourceOfADataPacketOfAnySize) {
    dxE131Data data;
    data.cid[0] = 0xAB;
    data.cid[15] = 0xCD;
    data.priority = 150;
    data.options = e131::kOptionStreamTerminated;
    data.universe = 6;
    for (size_t slots : {1u, 24u, 511u, 512u}) {
        SCOPED_TRACE(slots);
        const std::vector<uint8_t> p = DataPacketOf(slots, data);
        dxE131Source s;
        ASSERT_TRUE(ParseE131Source(p.data(), p.size(), &s));
        EXPECT_EQ(data.cid, s.cid);
        EXPECT_EQ(150, s.priority);
        EXPECT_EQ(e131::kOptionStreamTerminated, s.options);
        EXPECT_EQ(6, s.universe);
    }
    const std::vector<uint8_t> full = DataPacketOf(512, data);
    std::vector<uint8_t> otherStartCode = full, cut = full, noSlots = DataPacketOf(1, data),
                         wrongCount = full;
    otherStartCode[125] = 0xDD;
    cut.pop_back();
    noSlots.pop_back();
    wrongCount[124] ^= 1;
    const std::vector<uint8_t> discovery = BuildE131Discovery(data.cid, "x", {1, 2});
    for (const auto& bad : {otherStartCode, cut, noSlots, wrongCount, discovery}) {
        dxE131Source s;
        EXPECT_FALSE(ParseE131Source(bad.data(), bad.size(), &s));
    }
}
