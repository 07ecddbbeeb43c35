// ArtPoll and ArtPollReply, byte by byte.

#include <gtest/gtest.h>

#include <algorithm>

#include "artnet/ArtPollPacket.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Eight bytes of ID with its zero, then the OpCode low byte first: 0x00, 0x20 is 0x2000 for a
// poll, and 0x00, 0x21 below is 0x2100 for a reply.
const Bytes kHeaderPoll = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20};
const Bytes kHeaderReply = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x21};

// Pads a text with zeros to the width of its field. A text as long as the field would come out
// without its closing zero, so callers pass at most field - 1 characters.
Bytes Text(const std::string& s, size_t field) {
    Bytes b(s.begin(), s.end());
    b.resize(field, 0);
    return b;
}

// The two-byte values have unequal halves, so a swapped byte order shows. Port, OEM code and style
// are left at their defaults, which the tests below expect as 6454, 0x00FF and 0.
ArtPollReply SampleReply() {
    ArtPollReply r;
    r.ipAddress = 0x0A000102;  // 10.0.1.2
    r.firmware = 0x0110;
    r.netSwitch = 0x01;
    r.subSwitch = 0x0A;
    r.status1 = 0xD0;
    r.estaMan = 0x1234;
    // 17 characters, the longest text that fits the 18-byte field with its zero.
    r.shortName = "Veldrin Interface";
    r.longName = "Veldrin Interface on stage-left";
    r.nodeReport = "#0001 [0001] Interface connected";
    r.numPorts = 1;
    r.portTypes[0] = 0x40;
    r.goodInput[0] = 0x80;
    r.swIn[0] = 0x0B;
    r.mac[0] = 0xAA;
    r.mac[5] = 0x55;
    r.bindIndex = 1;
    r.status2 = 0x08;
    return r;
}

TEST(ArtPollPacketTest, PollIsTheArtNet4LayoutWithRepliesOnChange) {
    Bytes expected = kHeaderPoll;
    expected.insert(expected.end(), {0x00, 14,      // ProtVerHi, ProtVerLo
                                     0x02,          // Flags: reply on change
                                     0x00,          // DiagPriority
                                     0, 0, 0, 0,    // TargetPortAddressTop, Bottom
                                     0, 0, 0, 0});  // EstaMan, Oem
    EXPECT_EQ(expected, BuildArtPoll());
}

TEST(ArtPollPacketTest, PollParserAcceptsOnlyAWholeCurrentPoll) {
    const Bytes poll = BuildArtPoll();
    ArtPoll parsed;
    ASSERT_EQ(ArtnetParse::Ok, ParseArtPoll(poll.data(), poll.size(), &parsed));
    EXPECT_EQ(0x02, parsed.flags);
    // Art-Net 3 polls end after DiagPriority; the shortest that Art-Net 4
    // accepts end after the version, and their flags count as 0.
    EXPECT_EQ(ArtnetParse::Ok, ParseArtPoll(poll.data(), 14, &parsed));
    EXPECT_EQ(0x02, parsed.flags);
    EXPECT_EQ(ArtnetParse::Ok, ParseArtPoll(poll.data(), 12, &parsed));
    // parsed still held 0x02 from the 14-byte poll, so a 0 here proves that the parser resets what
    // a short poll leaves out.
    EXPECT_EQ(0, parsed.flags);
    EXPECT_EQ(0, parsed.diagPriority);
    // Too few bytes is the answer even below 8, where the ID itself is incomplete and could not
    // match.
    for (size_t n = 0; n < 12; ++n) {
        EXPECT_EQ(ArtnetParse::TooShort, ParseArtPoll(poll.data(), n, &parsed)) << n << " bytes";
    }
    // Each row changes one byte of a valid poll. Byte 9 = 0x50 makes the OpCode 0x5000 and byte 8
    // = 0x01 makes it 0x2001; byte 10 = 1 makes the version 1 * 256 + 14 = 270, and later versions
    // are accepted.
    const struct {
        size_t at;
        uint8_t value;
        ArtnetParse result;
    } changes[] = {
        {0, 'a', ArtnetParse::NotArtNet},    {7, '!', ArtnetParse::NotArtNet},
        {9, 0x50, ArtnetParse::OtherOpCode}, {8, 0x01, ArtnetParse::OtherOpCode},
        {11, 13, ArtnetParse::OldVersion},   {10, 1, ArtnetParse::Ok},  // version 270
    };
    for (const auto& c : changes) {
        // A fresh copy each time, so that the changes do not add up.
        Bytes changed = poll;
        changed[c.at] = c.value;
        EXPECT_EQ(c.result, ParseArtPoll(changed.data(), changed.size(), &parsed))
            << "byte " << c.at << " = " << int(c.value);
    }
}

TEST(ArtPollPacketTest, ReplyCarriesEveryFieldInItsPlace) {
    Bytes expected = kHeaderReply;
    // Mixed byte orders: 6454 is 0x1936 and goes out as 0x36, 0x19, and EstaMan also goes low byte
    // first, while firmware and OEM code go high byte first. This block ends at byte 25.
    expected.insert(expected.end(), {10, 0, 1, 2,   // IpAddress
                                     0x36, 0x19,    // Port 6454, low byte first
                                     0x01, 0x10,    // VersInfoH, VersInfoL
                                     0x01,          // NetSwitch
                                     0x0A,          // SubSwitch
                                     0x00, 0xFF,    // OemHi, Oem
                                     0x00,          // Ubea
                                     0xD0,          // Status1
                                     0x34, 0x12});  // EstaManLo, EstaManHi
    // The three texts fill bytes 26 to 43, 44 to 107 and 108 to 171; the tests below cut and
    // overwrite them by these offsets.
    const Bytes shortName = Text("Veldrin Interface", 18);
    const Bytes longName = Text("Veldrin Interface on stage-left", 64);
    const Bytes report = Text("#0001 [0001] Interface connected", 64);
    expected.insert(expected.end(), shortName.begin(), shortName.end());
    expected.insert(expected.end(), longName.begin(), longName.end());
    expected.insert(expected.end(), report.begin(), report.end());
    // NumPorts starts at byte 172, Style is byte 200 and the MAC address starts at 201. The sample
    // sets no separate bind address: BindIp repeats ipAddress.
    expected.insert(expected.end(), {0x00, 0x01,                 // NumPorts
                                     0x40, 0,    0, 0,           // PortTypes: one DMX512 input
                                     0x80, 0,    0, 0,           // GoodInput: data received
                                     0,    0,    0, 0,           // GoodOutputA
                                     0x0B, 0,    0, 0,           // SwIn
                                     0,    0,    0, 0,           // SwOut
                                     0,    0,    0,              // AcnPriority, SwMacro, SwRemote
                                     0,    0,    0,              // spare
                                     0x00,                       // Style: StNode
                                     0xAA, 0,    0, 0, 0, 0x55,  // MAC
                                     10,   0,    1, 2,           // BindIp
                                     1,                          // BindIndex
                                     0x08});                     // Status2
    expected.resize(ArtPollReply::kSize, 0);                     // GoodOutputB to the filler: 0
    EXPECT_EQ(expected, BuildArtPollReply(SampleReply()));
}

TEST(ArtPollPacketTest, LongTextsAreCutAndAlwaysEndWithAZero) {
    ArtPollReply r;
    r.shortName = std::string(40, 'S');
    r.longName = std::string(100, 'L');
    r.nodeReport = std::string(100, 'R');
    const Bytes p = BuildArtPollReply(r);
    // One byte of each field is kept for the zero: 40 characters shrink to 17 in ShortName, and
    // 100 to 63 in the two longer fields.
    EXPECT_EQ(Text(std::string(17, 'S'), 18), Bytes(p.begin() + 26, p.begin() + 44));
    EXPECT_EQ(Text(std::string(63, 'L'), 64), Bytes(p.begin() + 44, p.begin() + 108));
    EXPECT_EQ(Text(std::string(63, 'R'), 64), Bytes(p.begin() + 108, p.begin() + 172));
}

TEST(ArtPollPacketTest, ReplyParsesBackFieldByFieldAndAtEveryLength) {
    const Bytes p = BuildArtPollReply(SampleReply());
    ArtPollReply r;
    ASSERT_EQ(ArtnetParse::Ok, ParseArtPollReply(p.data(), p.size(), &r));
    EXPECT_EQ(0x0A000102u, r.ipAddress);
    EXPECT_EQ(6454, r.port);
    EXPECT_EQ(0x0110, r.firmware);
    EXPECT_EQ(0x01, r.netSwitch);
    EXPECT_EQ(0x0A, r.subSwitch);
    EXPECT_EQ(0x00FF, r.oem);
    EXPECT_EQ(0xD0, r.status1);
    EXPECT_EQ(0x1234, r.estaMan);
    EXPECT_EQ("Veldrin Interface", r.shortName);
    EXPECT_EQ("Veldrin Interface on stage-left", r.longName);
    EXPECT_EQ("#0001 [0001] Interface connected", r.nodeReport);
    EXPECT_EQ(1, r.numPorts);
    EXPECT_EQ(0x40, r.portTypes[0]);
    EXPECT_EQ(0x80, r.goodInput[0]);
    EXPECT_EQ(0x0B, r.swIn[0]);
    EXPECT_EQ(0xAA, r.mac[0]);
    EXPECT_EQ(0x55, r.mac[5]);
    EXPECT_EQ(1, r.bindIndex);
    EXPECT_EQ(0x08, r.status2);
    // Building again from the parsed reply must give the same bytes, which also covers the fields
    // not checked one by one above.
    EXPECT_EQ(p, BuildArtPollReply(r));

    // The shortest reply accepted is 198 bytes; the loop includes the full size, so r holds a
    // complete reply when it ends.
    for (size_t n = 0; n <= p.size(); ++n) {
        const ArtnetParse expected = n < 198 ? ArtnetParse::TooShort : ArtnetParse::Ok;
        EXPECT_EQ(expected, ParseArtPollReply(p.data(), n, &r)) << n << " bytes";
    }
    // A 198-byte reply ends before Style and the MAC address: they keep
    // their defaults, and what came before is read.
    ASSERT_EQ(ArtnetParse::Ok, ParseArtPollReply(p.data(), 198, &r));
    EXPECT_EQ("Veldrin Interface", r.shortName);
    EXPECT_EQ(0x0B, r.swIn[0]);
    EXPECT_EQ(0, r.style);
    // The last parse of the loop had left 0xAA here, so 0 proves that fields past the end are
    // reset rather than kept from the previous reply.
    EXPECT_EQ(0, r.mac[0]);
    Bytes notArtnet = p;
    notArtnet[3] = '_';
    EXPECT_EQ(ArtnetParse::NotArtNet, ParseArtPollReply(notArtnet.data(), p.size(), &r));
    const Bytes poll = BuildArtPoll();
    EXPECT_EQ(ArtnetParse::OtherOpCode, ParseArtPollReply(poll.data(), poll.size(), &r));
    // The OpCode is refused before anything is stored, so this call gets by with no output object.
    EXPECT_EQ(ArtnetParse::OtherOpCode, ParseArtPoll(p.data(), p.size(), nullptr));
}

TEST(ArtPollPacketTest, TextFieldsAreReadOneByteShortOfTheirSizeWithoutATerminatingZero) {
    ArtPollReply full;
    Bytes p = BuildArtPollReply(full);
    // The builder closes each text with a zero, so a field without one has to be written into the
    // finished packet.
    std::fill(p.begin() + 26, p.begin() + 44, 'S');    // ShortName, 18 bytes, no zero
    std::fill(p.begin() + 44, p.begin() + 108, 'L');   // LongName, 64 bytes
    std::fill(p.begin() + 108, p.begin() + 172, 'R');  // NodeReport, 64 bytes
    ArtPollReply r;
    ASSERT_EQ(ArtnetParse::Ok, ParseArtPollReply(p.data(), p.size(), &r));
    // The last byte of a field is dropped even when it holds text, which gives the same limits as
    // on the building side.
    EXPECT_EQ(std::string(17, 'S'), r.shortName);
    EXPECT_EQ(std::string(63, 'L'), r.longName);
    EXPECT_EQ(std::string(63, 'R'), r.nodeReport);
}

TEST(ArtPollPacketTest, OutputPortAddressesAreThoseOfOutputPorts) {
    ArtPollReply r;
    r.netSwitch = 0x02;
    r.subSwitch = 0x03;
    r.numPorts = 4;
    // Bit 0x80 marks an output and 0x40 an input, so 0xC0 counts as an output too.
    const uint8_t types[4] = {0x80, 0x40, 0xC0, 0x00};  // output, input, both, none
    for (int i = 0; i < 4; ++i) {
        r.portTypes[i] = types[i];
        r.swOut[i] = static_cast<uint8_t>(i + 4);
    }
    // Net 2, Sub-Net 3 and switch 4 give 0x200 + 0x30 + 4 = 0x234; the third port has switch 6.
    // The second and fourth, with switches 5 and 7, are no outputs and drop out.
    EXPECT_EQ((std::vector<uint16_t>{0x0234, 0x0236}), r.OutputPortAddresses());
    r.numPorts = 1;  // ports past NumPorts do not count
    EXPECT_EQ((std::vector<uint16_t>{0x0234}), r.OutputPortAddresses());
}

}  // namespace
