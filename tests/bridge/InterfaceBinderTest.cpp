// Which interface each [interface] section gets: serial numbers and port
// paths first, `any` from what is left, what a section has open stays its
// own, and an interface nobody matches is never handed out.

#include <gtest/gtest.h>

#include "bridge/InterfaceBinder.h"

namespace {

dxInterfaceMatch Match(const std::string& text) {
    dxInterfaceMatch m;
    EXPECT_TRUE(dxInterfaceMatch::Parse(text, &m)) << text;
    return m;
}

const dxPresentInterface kA{"/dev/bus/usb/001/002", "A1", "1-1"};
const dxPresentInterface kB{"/dev/bus/usb/001/003", "B2", "1-2"};
const dxPresentInterface kNoSerial{"/dev/bus/usb/002/002", "", "2-1.4"};

TEST(InterfaceMatchTest, ParsesTheThreeFormsAndRefusesTheRest) {
    EXPECT_EQ(dxInterfaceMatch::By::Serial, Match("serial:A1").by);
    EXPECT_EQ("A1", Match("serial:A1").value);
    EXPECT_EQ(dxInterfaceMatch::By::Port, Match("port:1-1.2").by);
    EXPECT_EQ(dxInterfaceMatch::By::Any, Match("any").by);
    dxInterfaceMatch m;
    for (const char* bad : {"", "serial:", "port", "usb:1", "ANY", "serial"}) {
        EXPECT_FALSE(dxInterfaceMatch::Parse(bad, &m)) << bad;
    }
    EXPECT_EQ("port:1-1.2", Match("port:1-1.2").Text());
    // Windows writes the serial number in lower case in its device paths.
    EXPECT_TRUE(Match("serial:a1").Matches(kA));
    EXPECT_FALSE(Match("port:1-1").Matches(kNoSerial));
    EXPECT_TRUE(Match("serial:a1").SameAs(Match("serial:A1")));
    EXPECT_FALSE(Match("any").SameAs(Match("any")));
    EXPECT_EQ("serial:A1", MatchFor(kA));
    EXPECT_EQ("port:2-1.4", MatchFor(kNoSerial));
}

TEST(InterfaceBinderTest, AssignsByTheRules) {
    const struct {
        const char* what;
        std::vector<std::string> sections;
        std::vector<dxPresentInterface> present;
        std::vector<dxDevicePath> held;
        std::vector<int> expected;
    } cases[] = {
        {"serial numbers, whatever the order", {"serial:B2", "serial:A1"}, {kA, kB}, {}, {1, 0}},
        {"plugged in the other order", {"serial:B2", "serial:A1"}, {kB, kA}, {}, {0, 1}},
        {"one absent waits", {"serial:B2", "serial:A1"}, {kA}, {}, {-1, 0}},
        {"a port path", {"port:2-1.4", "serial:A1"}, {kA, kNoSerial}, {}, {1, 0}},
        {"any takes what nobody names", {"any", "serial:A1"}, {kA, kB}, {}, {1, 0}},
        {"any never takes a named one that waits", {"any", "serial:A1"}, {kA}, {}, {-1, 0}},
        {"two anys in order", {"any", "any"}, {kA, kB, kNoSerial}, {}, {0, 1}},
        {"what is open stays", {"any", "any"}, {kA, kB}, {"", kA.path}, {1, 0}},
        {"nothing present", {"any", "serial:A1"}, {}, {}, {-1, -1}},
    };
    for (const auto& c : cases) {
        std::vector<dxInterfaceMatch> sections;
        for (const std::string& s : c.sections) sections.push_back(Match(s));
        EXPECT_EQ(c.expected, dxInterfaceBinder::Assign(sections, c.present, c.held)) << c.what;
    }
}

// Pick hands out the path and holds it until Release; an interface that no
// section matches is told once, however often it is seen.
TEST(InterfaceBinderTest, PickHoldsUntilReleaseAndTellsOfTheUnmatchedOnce) {
    std::vector<dxPresentInterface> present = {kA, kB, kNoSerial};
    std::vector<std::string> log;
    dxInterfaceBinder binder(
        {Match("any"), Match("serial:B2")}, [&] { return present; },
        [&](const std::string& line) { log.push_back(line); });
    dxDevicePath path;
    ASSERT_TRUE(binder.Pick(0, &path));
    EXPECT_EQ(kA.path, path);
    // A new interface ahead of it in the list: the open one stays.
    present = {kNoSerial, kA, kB};
    ASSERT_TRUE(binder.Pick(1, &path));
    EXPECT_EQ(kB.path, path);
    EXPECT_EQ(std::vector<std::string>{"interface port:2-1.4 matches no [interface] section; "
                                       "left alone"},
              log);
    binder.Release(0);
    ASSERT_TRUE(binder.Pick(0, &path));
    EXPECT_EQ(kNoSerial.path, path);
    EXPECT_EQ(2u, log.size()) << "A is the one left alone now";
    EXPECT_EQ("interface serial:A1 matches no [interface] section; left alone", log[1]);
}

TEST(InterfaceListTest, SerialNumberFromAWindowsDevicePath) {
    EXPECT_EQ("a1b2c3", SerialFromDevicePath("\\\\?\\usb#vid_1781&pid_0b42#a1b2c3#{"
                                             "4d36e978-e325-11ce-bfc1-08002be10318}"));
    // An instance id Windows made up for a device without a serial number.
    EXPECT_EQ("", SerialFromDevicePath("\\\\?\\usb#vid_1781&pid_0b42#5&1a2b3c&0&2#{guid}"));
    EXPECT_EQ("", SerialFromDevicePath("/dev/bus/usb/001/002"));
    EXPECT_EQ("", SerialFromDevicePath("\\\\?\\usb#vid_1781&pid_0b42#"));
}

}  // namespace
