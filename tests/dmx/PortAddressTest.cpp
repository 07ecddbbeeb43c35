// The one text of a universe: written and read as Net:Sub-Net:Universe, and
// the dialog's two hexadecimal digits read where they are allowed.

#include "dmx/PortAddress.h"

#include <gtest/gtest.h>

namespace {

// Checks the conversions between a net with a universe code and its text, in both directions.
// Universe codes here are 0x200 plus a byte holding the Sub-Net in the high four bits and the
// universe in the low four. The second test writes what it parsed back as text, so the two
// directions must agree.
TEST(PortAddressTest, WrittenAsNetSubNetUniverse) {
    EXPECT_EQ("0:0:5", PortAddressText(0, 0x205));
    EXPECT_EQ("0:15:15", PortAddressText(0, 0x2FF));
    EXPECT_EQ("127:1:2", PortAddressText(127, 0x212));
    // The net becomes the high byte and the code's low byte the rest, without the 0x200: 127 is
    // 0x7F and 0x212 gives 0x12, hence 0x7F12.
    EXPECT_EQ(0x7F12, PortAddressOf(127, 0x212));
    EXPECT_EQ(5, PortAddressOf(0, 0x205));
}

TEST(PortAddressTest, ReadBackFromEveryFormThatIsAllowed) {
    const struct {
        const char* text;
        bool hexDigitsToo;
        bool ok;
        int net;
        int universe;
    } cases[] = {
        {"0:0:5", false, true, 0, 0x205}, {"127:15:15", false, true, 127, 0x2FF},
        {"3:1:2", true, true, 3, 0x212},  {"05", true, true, 0, 0x205},
        {"fF", true, true, 0, 0x2FF},     {"7", true, true, 0, 0x207},
        {"05", false, false, 0, 0},       {"128:0:0", false, false, 0, 0},
        {"0:16:0", false, false, 0, 0},   {"0:0:16", false, false, 0, 0},
        {"1:2", true, false, 0, 0},       {"0:0:5x", true, false, 0, 0},
        {"0:0:5:1", true, false, 0, 0},   {"-1:0:0", true, false, 0, 0},
        {"100", true, false, 0, 0},       {"", true, false, 0, 0},
        {"g1", true, false, 0, 0},        {" 0:0:5", true, false, 0, 0},
    };
    for (const auto& c : cases) {
        // Neither start value is a result in the table, so a write by a refused parse would show.
        uint8_t net = 99;
        UniverseCode universe = 0x2AA;
        EXPECT_EQ(c.ok, ParsePortAddressText(c.text, &net, &universe, c.hexDigitsToo)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.net, net) << c.text;
            EXPECT_EQ(c.universe, universe) << c.text;
            // Text with colons must come back unchanged; one or two digits carry no net, so net 0
            // is expected.
            EXPECT_EQ(std::string(c.text).find(':') != std::string::npos
                          ? c.text
                          : PortAddressText(0, universe),
                      PortAddressText(net, universe));
        } else {
            EXPECT_EQ(99, net) << c.text << ": left as it was";
            EXPECT_EQ(0x2AA, universe) << c.text;
        }
    }
}

}  // namespace
