/*
 * Hands successive dxBridgeState snapshots to a dxStateLog and checks the lines that Report
 * returns for each. The log remembers what it was last given, so each test depends on the order of
 * its reports and changes one snapshot step by step. The first report describes the whole state,
 * and later ones give lines only for changes worth telling. FormatVersion is static and is checked
 * without a log.
 */
#include <gtest/gtest.h>

#include "views/log/StateLog.h"

namespace {

using State = dxDestination::State;

dxBridgeState Start() {
    dxBridgeState s;
    // Expected as 0:15:15 and port address 255: the low byte 0xFF gives both, and the 0x200 bit
    // does not show in the text.
    s.universe = 0x2FF;
    s.destination.text = "127.0.0.1";
    s.destination.state = State::Resolved;
    // The same address as the text, so the line shows it once; a name such as desk.local gets its
    // address in brackets.
    s.destination.address = 0x7F000001;
    return s;
}

TEST(StateLogTest, FirstReportDescribesEverythingThenNothingWhileNothingChanges) {
    dxStateLog log;
    const dxBridgeState s = Start();
    EXPECT_EQ(
        (std::vector<std::string>{"universe 0:15:15 (port address 255)", "destination 127.0.0.1",
                                  "no interface found yet; looking for one every 5 s"}),
        log.Report(s));
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(log.Report(s).empty());
}

TEST(StateLogTest, InterfaceFoundLostAndAnsweringWrongly) {
    dxStateLog log;
    dxBridgeState s = Start();
    // The full first description is dropped here, so the later expectations hold changes only.
    log.Report(s);

    s.connected = true;
    s.firmwareVersion = 0x0102;
    EXPECT_EQ((std::vector<std::string>{"interface found, firmware version 1.02"}), log.Report(s));
    EXPECT_TRUE(log.Report(s).empty());

    s.answeringWrongly = true;
    EXPECT_EQ((std::vector<std::string>{
                  "interface answers with the wrong reply code; nothing is being sent"}),
              log.Report(s));
    EXPECT_TRUE(log.Report(s).empty());
    s.answeringWrongly = false;
    EXPECT_EQ((std::vector<std::string>{"interface answers normally again"}), log.Report(s));

    s.connected = false;
    // Cleared together with the connection, and still just one line is expected: the version going
    // to 0 is not told separately.
    s.firmwareVersion = 0;
    EXPECT_EQ((std::vector<std::string>{"interface lost; looking for it again"}), log.Report(s));
    EXPECT_TRUE(log.Report(s).empty());
}

TEST(StateLogTest, DestinationOutcomesGetOneLineEach) {
    dxStateLog log;
    dxBridgeState s = Start();
    s.connected = true;
    log.Report(s);

    // The fields are text, state, address and version.
    s.destination = {"desk.local", State::Resolving, 0, 2};
    EXPECT_TRUE(log.Report(s).empty());  // the outcome gets the line
    s.destination = {"desk.local", State::Unresolvable, 0, 3};
    const auto lines = log.Report(s);
    ASSERT_EQ(1u, lines.size());
    // Finding the text at position 0 makes this a prefix check, leaving the rest of the line's
    // wording free.
    EXPECT_EQ(0u, lines[0].find("destination desk.local does not resolve")) << lines[0];
    s.destination.version = 9;  // a retry that changed nothing
    EXPECT_TRUE(log.Report(s).empty());
    s.destination = {"desk.local", State::Resolved, 0x0A000002, 10};
    EXPECT_EQ((std::vector<std::string>{"destination desk.local (10.0.0.2)"}), log.Report(s));
    s.destination = {"", State::Empty, 0, 11};
    EXPECT_EQ((std::vector<std::string>{"no destination set; nothing is sent"}), log.Report(s));

    s.universe = 0x205;
    EXPECT_EQ((std::vector<std::string>{"universe 0:0:5 (port address 5)"}), log.Report(s));
}

// Each hex digit is one decimal digit: the high byte goes before the point without a leading zero,
// the low byte after it as two digits, so 0x0102 gives 1.02.
TEST(StateLogTest, FirmwareVersionIsShownFromItsBcd) {
    EXPECT_EQ("1.02", dxStateLog::FormatVersion(0x0102));
    EXPECT_EQ("12.34", dxStateLog::FormatVersion(0x1234));
    EXPECT_EQ("0.00", dxStateLog::FormatVersion(0));
}

}  // namespace
