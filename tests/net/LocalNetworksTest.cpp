// Which sources may be nodes, where polls go, and how text off the network
// is made safe to show.

#include <gtest/gtest.h>

#include "net/LocalNetworks.h"
#include "net/SafeText.h"

namespace {

// An address must share the masked bits of one network, and its host bits may be neither all zeros
// nor all ones. With mask 0xFFFF0000, 0x0A4DFFFF has host bits FFFF and is refused. A /31 and a
// /32 have no addresses to spare for that, so there the rule does not apply.
TEST(LocalNetworksTest, APossibleNodeIsAUnicastHostOfOneOfOurNetworks) {
    const std::vector<dxIpv4Network> networks = {
        dxIpv4Network{0x0A4D0001, 0xFFFF0000, true},   // 10.77.0.1/16
        dxIpv4Network{0x7F000001, 0xFF000000, false},  // loopback
        dxIpv4Network{0xC0A80A00, 0xFFFFFFFE, false},  // 192.168.10.0/31, point to point
        dxIpv4Network{0xC0A80B05, 0xFFFFFFFF, false},  // 192.168.11.5/32
    };
    const struct {
        uint32_t address;
        bool possible;
    } cases[] = {
        {0x0A4D0002, true},
        {0x0A4DFFFE, true},
        {0x0A4D0100, true},  // 10.77.1.0 is a host in a
                             // /16
        {0x0A4D0000, false},
        {0x0A4DFFFF, false},
        {0x0A4E0001, false},  // network, broadcast,
                              // off-link
        {0x7F000001, true},
        {0x7F123456, true},
        {0x7F000000, false},
        {0x7FFFFFFF, false},
        {0xC0A80A00, true},
        {0xC0A80A01, true},  // both ends of a /31
        {0xC0A80B05, true},
        {0xC0A80B06, false},
        {0x00000000, false},
        {0x00FFFFFF, false},
        {0xFFFFFFFF, false},
        {0xE0000001, false},
        {0xEFFFFFFF, false},
        {0xF0000001, false},
        {0xC0000201, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.possible, IsPossibleNodeAddress(c.address, networks)) << std::hex << c.address;
    }
    // With no networks, even an address accepted above is refused.
    EXPECT_FALSE(IsPossibleNodeAddress(0x0A4D0002, {}));
}

// The broadcast address is the network's address with its host bits set: 0xC0A80105 under
// 0xFFFFFF00 gives 0xC0A801FF. Entries whose flag is false give none. The first and last entries
// both give 0x0A4DFFFF, which is listed once, at its first place.
TEST(LocalNetworksTest, PollsGoToEachDirectedBroadcastOnceOrElseToTheLimitedOne) {
    EXPECT_EQ((std::vector<uint32_t>{0x0A4DFFFF, 0xC0A801FF}),
              PollTargets({dxIpv4Network{0x0A4D0001, 0xFFFF0000, true},
                           dxIpv4Network{0x7F000001, 0xFF000000, false},
                           dxIpv4Network{0xC0A80105, 0xFFFFFF00, true},
                           dxIpv4Network{0x0A4D0009, 0xFFFF0000, true}}));
    EXPECT_EQ((std::vector<uint32_t>{0xFFFFFFFF}),
              PollTargets({dxIpv4Network{0x7F000001, 0xFF000000, false}}));
    EXPECT_EQ((std::vector<uint32_t>{0xFFFFFFFF}), PollTargets({}));
}

// Reads the real interfaces, so the machine needs its loopback up.
TEST(LocalNetworksTest, ThisMachineHasLoopbackAmongItsNetworks) {
    const std::vector<dxIpv4Network> networks = ReadLocalNetworks();
    EXPECT_TRUE(IsPossibleNodeAddress(0x7F000001, networks));
}

// PrintableAscii works byte by byte: the two bytes of one accented letter become two question
// marks. EscapeControlCharacters keeps those bytes and spells out only the controls, so a newline
// in the text cannot start a forged log line.
TEST(SafeTextTest, NamesBecomePrintableAsciiOfBoundedLengthAndLogLinesLoseTheirControls) {
    EXPECT_EQ("a?b??", PrintableAscii("a\nb\x1b\x7f", 17));
    EXPECT_EQ("??", PrintableAscii("\xc3\xa9", 17));
    EXPECT_EQ("abc", PrintableAscii("abcdef", 3));
    EXPECT_EQ("x\\x0aFAKE \\x1b[2J caf\xc3\xa9 \\x7f",
              EscapeControlCharacters("x\nFAKE \x1b[2J caf\xc3\xa9 \x7f"));
    EXPECT_EQ("plain line", EscapeControlCharacters("plain line"));
}

}  // namespace
