/*
 * Gives the option parser argument lists without a program name and checks the action and values
 * it returns. Good lists cover both ways to attach a value, refused ones must come with an error
 * text, and the last test looks for key phrases in the usage text. Nothing is run or read from
 * disk, so each case stands alone.
 */
#include <gtest/gtest.h>

#include "headless/HeadlessOptions.h"

namespace {

using Action = dxHeadlessOptions::Action;

TEST(HeadlessOptionsTest, GoodArguments) {
    const dxHeadlessOptions none = ParseHeadlessOptions({});
    EXPECT_EQ(Action::Run, none.action);
    // The has flags tell an option that was given from one left out, so the caller can keep a
    // value from elsewhere.
    EXPECT_FALSE(none.hasAddress);
    EXPECT_FALSE(none.hasUniverse);
    EXPECT_FALSE(none.verbose);

    const dxHeadlessOptions all =
        ParseHeadlessOptions({"--address", "2.255.255.255", "--universe", "0a", "--verbose"});
    EXPECT_EQ(Action::Run, all.action);
    EXPECT_TRUE(all.hasAddress);
    EXPECT_EQ("2.255.255.255", all.address);
    EXPECT_TRUE(all.hasUniverse);
    EXPECT_EQ(0x20A, all.universe);
    EXPECT_TRUE(all.verbose);

    const dxHeadlessOptions joined = ParseHeadlessOptions({"--address=desk", "--universe=7"});
    EXPECT_EQ("desk", joined.address);
    // A single digit is enough: 7 gives 0x200 + 7.
    EXPECT_EQ(0x207, joined.universe);

    EXPECT_EQ(0x200, ParseHeadlessOptions({"--universe", "00"}).universe);
    EXPECT_EQ(0x2FF, ParseHeadlessOptions({"--universe", "fF"}).universe);
    // Help wins over running even when another valid option comes first.
    EXPECT_EQ(Action::Help, ParseHeadlessOptions({"--verbose", "--help"}).action);
    EXPECT_EQ(Action::Help, ParseHeadlessOptions({"-h"}).action);
    EXPECT_EQ(Action::Version, ParseHeadlessOptions({"--version"}).action);
}

TEST(HeadlessOptionsTest, BadArgumentsAreRefusedWithAReason) {
    // Each list breaks one rule: a value missing or empty, a universe that is not one or two
    // hexadecimal digits, a shortened or unknown option, or a stray word.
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
        {"--univers", "05"},
        {"--headless"},
        {"extra"},
        {"-x"},
    };
    for (const auto& args : cases) {
        const dxHeadlessOptions options = ParseHeadlessOptions(args);
        std::string joined;
        // Joined only to name the failing case in the messages below.
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(Action::BadArguments, options.action) << joined;
        EXPECT_FALSE(options.error.empty()) << joined;
    }
}

TEST(HeadlessOptionsTest, UsageSaysWhatIsReadAndThatNothingIsSaved) {
    const std::string usage = HeadlessUsage("veldrin-bridge");
    EXPECT_NE(std::string::npos, usage.find("Usage: veldrin-bridge"));
    EXPECT_NE(std::string::npos, usage.find("VeldrinInterface.conf"));
    EXPECT_NE(std::string::npos, usage.find("never saves"));
    for (const char* option : {"--address", "--universe", "--verbose", "--help", "--version"}) {
        EXPECT_NE(std::string::npos, usage.find(option)) << option;
    }
}

}  // namespace
