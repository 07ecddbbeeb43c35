/*
 * Checks how the bridge's command line becomes settings, and which arguments are refused.
 * ParseServiceOptions turns the arguments into an action, a few direct fields such as the address
 * and universe, and an ordered list of key and value texts. The tests feed that list to
 * ApplySacnSetting one pair at a time, which fills a dxBridgeSettings with the numbers. The list's
 * order matters, since a later pair overrides an earlier one with the same key. The web page's
 * address parser and the usage text are checked on their own.
 */
#include <gtest/gtest.h>

#include "service/BridgeConfig.h"
#include "service/ServiceOptions.h"

namespace {

using Action = dxServiceOptions::Action;

TEST(ServiceOptionsTest, GoodArguments) {
    // No arguments at all is a valid command line. The has... flags stay false, which keeps an
    // option that was not given apart from one given with a value.
    const dxServiceOptions none = ParseServiceOptions({});
    EXPECT_EQ(Action::Run, none.action);
    EXPECT_FALSE(none.hasAddress);
    EXPECT_FALSE(none.hasUniverse);
    EXPECT_FALSE(none.verbose);

    const dxServiceOptions all =
        ParseServiceOptions({"--address", "2.255.255.255", "--universe", "0a", "--verbose"});
    EXPECT_EQ(Action::Run, all.action);
    EXPECT_TRUE(all.hasAddress);
    EXPECT_EQ("2.255.255.255", all.address);
    EXPECT_TRUE(all.hasUniverse);
    // The short form is read as hex and lands in the low byte on top of 0x200: "0a" gives 0x20A,
    // and "7" below gives 0x207.
    EXPECT_EQ(0x20A, all.universe);
    EXPECT_TRUE(all.verbose);

    const dxServiceOptions joined = ParseServiceOptions({"--address=desk", "--universe=7"});
    EXPECT_EQ("desk", joined.address);
    EXPECT_EQ(0x207, joined.universe);

    EXPECT_EQ(0x200, ParseServiceOptions({"--universe", "00"}).universe);
    // Upper and lower case hex digits may be mixed. 00 and fF are the two ends of the short form;
    // "100" is among the refused arguments below.
    EXPECT_EQ(0x2FF, ParseServiceOptions({"--universe", "fF"}).universe);
    // As the config file writes it: the whole Port-Address.
    const dxServiceOptions full = ParseServiceOptions({"--universe", "3:1:2"});
    EXPECT_EQ(dxServiceOptions::Action::Run, full.action);
    // In the three-part form the first number goes to net alone, and the other two share the low
    // byte: 3:1:2 gives net 3 and 0x200 + 0x12 = 0x212.
    EXPECT_EQ(0x212, full.universe);
    EXPECT_EQ(3, full.net);
    // Help is the action even when another valid option comes before it.
    EXPECT_EQ(Action::Help, ParseServiceOptions({"--verbose", "--help"}).action);
    EXPECT_EQ(Action::Help, ParseServiceOptions({"-h"}).action);
    EXPECT_EQ(Action::Version, ParseServiceOptions({"--version"}).action);
}

// Each row has one thing wrong with it: a missing or empty value, an unknown or shortened option
// name, a stray word, or a value out of range or badly formed. Several sit just past a limit, such
// as 128 for the net, 16 for the middle part and 65536 for a port. Keep to one fault a row, or a
// refusal no longer shows which rule caused it.
TEST(ServiceOptionsTest, BadArgumentsAreRefusedWithAReason) {
    const std::vector<std::vector<std::string>> cases = {
        {"--address"},
        {"--address", ""},
        {"--address="},
        {"--universe"},
        {"--universe", ""},
        {"--universe", "100"},
        {"--universe", "g1"},
        {"--universe", "-1"},
        {"--universe", "--"},
        {"--universe", "128:0:0"},
        {"--universe", "0:16:0"},
        {"--universe", "1:2"},
        {"--univers", "05"},
        {"--headless"},
        {"extra"},
        {"-x"},
        {"--protocol", "dmx"},
        {"--protocol"},
        {"--sacn-universe", "0"},
        {"--sacn-universe", "64000"},
        {"--sacn-universe", "6a"},
        {"--priority", "201"},
        {"--priority", "-1"},
        {"--ttl", "0"},
        {"--ttl", "256"},
        {"--multicast-interface", "10.0.0"},
        {"--multicast-interface", "host.example"},
        {"--http", "127.0.0.1"},
        {"--http", "127.0.0.1:0"},
        {"--http", "127.0.0.1:65536"},
        {"--http", "+127.0.0.1:8454"},
        {"--http", "localhost:8454"},
        {"--http", "127.0.0.1:8454x"},
        {"--role", "standby"},
        {"--role"},
        {"--backup-timeout", "0.4"},
        {"--backup-timeout", "60.1"},
        {"--backup-timeout", "2.55"},
        {"--backup-timeout", "2."},
        {"--backup-timeout", "-3"},
        {"--backup-timeout", "2s"},
        // Shorter than a keep-alive's room, and what a loose scan would
        // take for something else (12 s, 60 s, 5 s, 1 s).
        {"--backup-timeout", "0.5"},
        {"--backup-timeout", "1.4"},
        {"--backup-timeout", "123"},
        {"--backup-timeout", "600"},
        {"--backup-timeout", "0500"},
        {"--backup-timeout", "1..2"},
        {"--backup-timeout", "1.2.3"},
        {"--backup-timeout", ".5"},
        {"--backup-timeout", ""},
    };
    for (const auto& args : cases) {
        const dxServiceOptions options = ParseServiceOptions(args);
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(Action::BadArguments, options.action) << joined;
        // The action alone is not enough: a refusal must also carry a text that can be shown to
        // the user.
        EXPECT_FALSE(options.error.empty()) << joined;
    }
}

TEST(ServiceOptionsTest, SacnOptionsAreKeptInOrderByTheirConfigKeys) {
    // Both spellings, "--name value" and "--name=value", are mixed here and must end up as the
    // same kind of pair.
    const dxServiceOptions options =
        ParseServiceOptions({"--protocol", "both", "--sacn-universe=63999", "--priority", "0",
                             "--multicast-interface", "10.0.0.1", "--ttl", "16"});
    ASSERT_EQ(Action::Run, options.action) << options.error;
    // The extra parentheses keep the preprocessor from splitting the type and the braced list at
    // their commas. The values are still text at this stage, and the keys have lost their dashes.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"protocol", "both"},
                                                                {"sacn-universe", "63999"},
                                                                {"priority", "0"},
                                                                {"multicast-interface", "10.0.0.1"},
                                                                {"ttl", "16"}}),
              options.sacn);
    dxBridgeSettings settings;
    bool known = false;
    std::string error;
    for (const auto& o : options.sacn) {
        ASSERT_TRUE(ApplySacnSetting(o.first, o.second, &settings, &known, &error)) << error;
    }
    EXPECT_EQ(dxProtocol::Both, settings.protocol);
    // 63999 is the highest sACN universe accepted, as 64000 is refused above. The priority 0 on
    // the next line is a real value and must not be taken for one left unset.
    EXPECT_EQ(63999, settings.sacnUniverse);
    EXPECT_EQ(0, settings.priority);
    EXPECT_EQ(0x0A000001u, settings.multicastInterface);
    EXPECT_EQ(16, settings.ttl);
}

// Seconds with at most one decimal become whole milliseconds: "12.5" gives 12500 and "05" gives
// 5000. The accepted values run from 1.5 to 60, with 1.4 and 60.1 refused above.
TEST(ServiceOptionsTest, TheBackupRoleAndItsTimeOut) {
    const struct {
        std::vector<std::string> args;
        bool backup;
        uint32_t timeoutMs;
        // 0 means any primary, which is both the default and what the word "any" sets back after
        // an address was given.
        uint32_t primary;
    } cases[] = {
        {{}, false, 2500, 0},
        {{"--role", "backup"}, true, 2500, 0},
        {{"--role=backup", "--backup-timeout", "1.5"}, true, 1500, 0},
        {{"--role=backup", "--backup-timeout", "12.5"}, true, 12500, 0},
        {{"--role=backup", "--backup-timeout", "05"}, true, 5000, 0},
        {{"--role", "backup", "--backup-timeout=60"}, true, 60000, 0},
        {{"--role", "backup", "--role", "primary", "--backup-timeout", "3.2"}, false, 3200, 0},
        {{"--role", "backup", "--primary", "10.0.0.1"}, true, 2500, 0x0A000001},
        {{"--role", "backup", "--primary=10.0.0.1", "--primary", "any"}, true, 2500, 0},
    };
    for (const auto& c : cases) {
        const dxServiceOptions options = ParseServiceOptions(c.args);
        ASSERT_EQ(Action::Run, options.action) << options.error;
        // Fresh settings for each case, so that what an option does not touch shows its default:
        // 2500 ms, no backup, any primary.
        dxBridgeSettings settings;
        bool known = false;
        std::string error;
        // Applying the pairs in order is what lets the last one win: "--role backup --role
        // primary" ends as no backup, while the time-out of 3200 ms is still kept.
        for (const auto& o : options.sacn) {
            ASSERT_TRUE(ApplySacnSetting(o.first, o.second, &settings, &known, &error)) << error;
            EXPECT_TRUE(known);
        }
        EXPECT_EQ(c.backup, settings.backup);
        EXPECT_EQ(c.timeoutMs, settings.backupTimeoutMs);
        EXPECT_EQ(c.primary, settings.backupPrimary);
    }
    // A primary that is no IPv4 address, or none, is refused with the form.
    for (const char* bad : {"foh-desk", "10.0.0", "0.0.0.0", ""}) {
        dxBridgeSettings settings;
        bool known = false;
        std::string error;
        EXPECT_FALSE(ApplySacnSetting("primary", bad, &settings, &known, &error)) << bad;
        EXPECT_EQ("primary is the IPv4 address of the backup's primary, or any, not '" +
                      std::string(bad) + "'",
                  error);
    }
}

// The web page's address: the value the config accepts is the one the
// bridge listens on.
TEST(ServiceOptionsTest, TheWebPagesAddress) {
    uint32_t address = 0;
    uint16_t port = 0;
    ASSERT_TRUE(ParseHttpListen("0.0.0.0:8454", &address, &port));
    EXPECT_EQ(0u, address);
    EXPECT_EQ(8454, port);
    ASSERT_TRUE(ParseHttpListen("10.1.2.3:65535", &address, &port));
    EXPECT_EQ(0x0A010203u, address);
    EXPECT_EQ(65535, port);
    // The word "off" is accepted in place of an address and port.
    const dxServiceOptions options = ParseServiceOptions({"--http", "off"});
    EXPECT_EQ(Action::Run, options.action) << options.error;
}

TEST(ServiceOptionsTest, UsageSaysWhatIsReadAndThatNothingIsSaved) {
    const std::string usage = ServiceUsage("veldrin-bridge");
    EXPECT_NE(std::string::npos, usage.find("Usage: veldrin-bridge"));
    EXPECT_NE(std::string::npos, usage.find("VeldrinInterface.conf"));
    EXPECT_NE(std::string::npos, usage.find("never saves"));
    // Options are looked for by their spelling alone, so their descriptions can be reworded
    // freely. A new option is only covered once it is added to this list.
    for (const char* option :
         {"--address", "--universe", "--verbose", "--help", "--version", "--config", "--monitor",
          "--status", "--protocol", "--sacn-universe", "--priority", "--multicast-interface",
          "--ttl", "--role", "--backup-timeout"}) {
        EXPECT_NE(std::string::npos, usage.find(option)) << option;
    }
}

}  // namespace
