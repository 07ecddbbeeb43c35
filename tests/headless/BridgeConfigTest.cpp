// The headless bridge's config file: what it reads, and what it warns of.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "headless/service/BridgeConfig.h"
#include "headless/service/BridgeService.h"
#include "headless/service/HeadlessOptions.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the config reader on files written to a temporary directory and compares the settings and
// warnings it gives. The tests share the fixture's Read, which replaces the file, resets the
// results and parses again, so one test can go through several texts. The last test passes the
// same file through the option parser and ReadRunSettings, to check which source wins.
class BridgeConfigTest : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no file is written to a
        // path built from an empty directory name.
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path();
        m_path = m_dir + "/veldrin-bridge.conf";
    }

    bool Read(const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before it is read. Binary mode keeps a \r\n in the text as given.
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << text;
        // Fresh defaults and no warnings, so nothing from an earlier Read in the same test can
        // pass for a result of this one.
        m_settings = dxBridgeSettings();
        m_warnings.clear();
        return ReadBridgeConfig(m_path, &m_settings, &m_warnings, &m_error);
    }

    TempDir m_temp{"veldrin-config"};
    std::string m_dir, m_path, m_error;
    dxBridgeSettings m_settings;
    std::vector<std::string> m_warnings;
};

TEST_F(BridgeConfigTest, KeysOfTheSettingsFileAndTheBridgesOptions) {
    ASSERT_TRUE(
        Read("# the packaged file\n; another comment\n\n"
             "SendAddress=nodes\n  SendUniverse = 0a \nverbose=yes\n"));
    EXPECT_EQ("nodes", m_settings.address);
    // Blanks before the key, around the equals sign and after the value do not count: 0a gives
    // 0x200 + 0x0A.
    EXPECT_EQ(0x20A, m_settings.universe);
    EXPECT_TRUE(m_settings.verbose);
    EXPECT_TRUE(m_warnings.empty());

    // Nothing set: the defaults.
    ASSERT_TRUE(Read("# all commented\n#SendAddress=nodes\n"));
    EXPECT_EQ("127.0.0.1", m_settings.address);
    EXPECT_EQ(0x2FF, m_settings.universe);
    EXPECT_FALSE(m_settings.verbose);

    // A line appended by hand wins over the packaged one.
    ASSERT_TRUE(Read("SendAddress=nodes\nSendUniverse=00\nSendAddress=2.255.255.255\r\n"));
    // The line ends in \r\n, yet the address must come out without the carriage return.
    EXPECT_EQ("2.255.255.255", m_settings.address);
}

TEST_F(BridgeConfigTest, ValuesThatDoNotParseAreReadByTheOldRuleAndWarnedOf) {
    const struct {
        const char* line;
        UniverseCode universe;
        const char* warning;  // after "FILE:2: "
    } cases[] = {
        {"SendUniverse=ZZ", 0x200,
         "SendUniverse=ZZ is not one or two hexadecimal digits; using 00"},
        {"SendUniverse=1FF", 0x21F,
         "SendUniverse=1FF is not one or two hexadecimal digits; using 1F"},
        {"SendUniverse=--", 0x205, "SendUniverse=-- gives no universe; keeping 05"},
        {"SendUniverse=", 0x200, "SendUniverse= is not one or two hexadecimal digits; using 00"},
        {"verbose=maybe", 0x205, "verbose=maybe is not yes or no; using no"},
        {"SendAdress=10.0.0.1", 0x205, "unknown key SendAdress; the line is ignored"},
        {"just words", 0x205, "not a Key=value line; ignored"},
        {"SendAddress=", 0x205, "SendAddress is empty; keeping 127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The good first line sets 05, which differs from the default 0x2FF. A result of 0x205
        // thus shows that the line under test left the universe alone, while ZZ replaces it with
        // 0x200. It also puts the tested line second, as the :2: in the warning expects.
        ASSERT_TRUE(Read(std::string("SendUniverse=05\n") + c.line + "\n"));
        EXPECT_EQ(c.universe, m_settings.universe);
        ASSERT_EQ(1u, m_warnings.size());
        EXPECT_EQ(m_path + ":2: " + c.warning, m_warnings[0]);
    }
}

TEST_F(BridgeConfigTest, AFileThatCannotBeReadIsAnError) {
    dxBridgeSettings settings;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(ReadBridgeConfig(m_dir + "/missing.conf", &settings, &warnings, &error));
    EXPECT_EQ("No such file or directory", error);
}

TEST_F(BridgeConfigTest, TheCommandLineWinsOverTheConfigFile) {
    ASSERT_TRUE(Read("SendAddress=nodes\nSendUniverse=03\n"));
    const dxHeadlessOptions options =
        ParseHeadlessOptions({"--config", m_path, "--universe", "0c", "--verbose"});
    ASSERT_TRUE(options.hasConfig);
    dxBridgeSettings settings;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(ReadRunSettings(options, &settings, &warnings, &error));
    // The address comes from the file because no --address was given; the universe 03 from the
    // file gives way to 0c.
    EXPECT_EQ("nodes", settings.address);
    EXPECT_EQ(0x20C, settings.universe);
    EXPECT_TRUE(settings.verbose);
    EXPECT_EQ(dxHeadlessOptions::Action::BadArguments, ParseHeadlessOptions({"--config"}).action);
    EXPECT_EQ(dxHeadlessOptions::Action::BadArguments, ParseHeadlessOptions({"--config="}).action);
}

}  // namespace
