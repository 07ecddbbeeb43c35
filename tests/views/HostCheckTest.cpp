// Which Host headers name the bridge: its addresses, localhost and the
// names of http-host=, and nothing that merely starts or ends like them.

#include "views/web/HostCheck.h"

#include <gtest/gtest.h>

namespace {

// The whole host must match once a port is taken off. Case doesn't matter, so "foh-bridge" matches
// the given "FOH-Bridge", and IPv6 addresses stand in brackets. A colon must be followed by a port
// of digits: an empty one, "84x" and "1234567" are refused.
TEST(HostCheckTest, OnlyAddressesLocalhostAndTheGivenNames) {
    const std::vector<std::string> names = {"bridge.local", "FOH-Bridge"};
    const struct {
        const char* host;
        bool answered;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:8454", true},
        {"10.0.0.5:80", true},
        {"[::1]:8454", true},
        {"[fe80::1]", true},
        {"localhost", true},
        {"LOCALHOST:8454", true},
        {"localhost.:8454", true},
        {"bridge.local:8454", true},
        {"BRIDGE.LOCAL", true},
        {"foh-bridge", true},
        {"attacker.example", false},
        {"attacker.example:8454", false},
        {"bridge.local.attacker.example", false},
        {"127.0.0.1.nip.io", false},
        {"localhost.attacker.example", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:84x", false},
        {"[::1", false},
        {"[evil.example]", false},
        {"", false},
        {"bridge.local:1234567", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.answered, HostNamesThisBridge(c.host, names)) << '"' << c.host << '"';
    }
    // With no names given, only addresses and localhost are left.
    EXPECT_FALSE(HostNamesThisBridge("bridge.local", {}));
}

// The space after a comma is dropped and the order is kept, but one bad entry refuses the whole
// list.
TEST(HostCheckTest, TheListOfNamesIsReadStrictly) {
    std::vector<std::string> names;
    ASSERT_TRUE(ParseHostNames("bridge.local, foh-bridge,x", &names));
    EXPECT_EQ((std::vector<std::string>{"bridge.local", "foh-bridge", "x"}), names);
    for (const char* bad : {"", "a,,b", "a b", "http://bridge", "bridge:8454", "-a", ".a", "a;b"}) {
        // Set anew each round to show that a refusal leaves the caller's list alone: "a,,b" must
        // not leave "a" behind.
        names = {"kept"};
        EXPECT_FALSE(ParseHostNames(bad, &names)) << '"' << bad << '"';
        EXPECT_EQ(std::vector<std::string>{"kept"}, names);
    }
}

}  // namespace
