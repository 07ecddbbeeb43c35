// The headless bridge's config file: what it reads, and what it warns of.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "service/BridgeConfig.h"
#include "service/BridgeService.h"
#include "service/BridgeSet.h"
#include "service/ServiceOptions.h"
#include "tests/support/TempDir.h"

namespace {

// Each test writes its config text to one file in a temporary folder, has ReadBridgeConfig read
// it, and looks at what landed in the members. BridgeConfigSectionsTest below reuses the folder
// and members; gtest does not run this fixture's tests a second time for it.
class BridgeConfigTest : public testing::Test {
  protected:
    void SetUp() override {
        // With an empty path the file would be /veldrin-bridge.conf, in the root folder. A fatal
        // failure in SetUp keeps gtest from running the test's body.
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path();
        m_path = m_dir + "/veldrin-bridge.conf";
    }

    // May be called several times in one test: the file is truncated, and settings and warnings
    // start afresh, so what is found comes from this text alone. m_error is not cleared, so it
    // means something only after a false return.
    bool Read(const std::string& text) {
        // The stream is a temporary: it closes at the end of this statement, so the text is in the
        // file before ReadBridgeConfig opens it. A named stream would still hold it in its buffer.
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << text;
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
    // The code holds 0x200 above the two digits, sub-net then universe: 0a is sub-net 0, universe
    // 10, so 0x200 + 0x0A = 0x20A. The default 0x2FF below is 0:15:15 in the same way.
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
    EXPECT_EQ("2.255.255.255", m_settings.address);
}

TEST_F(BridgeConfigTest, ValuesThatDoNotParseAreReadByTheOldRuleAndWarnedOf) {
    // The line under test is the second, after SendUniverse=05. So 0x205 means that the earlier
    // value stayed, and 0x200 that the bad line did set 0:0:0. For 1FF the result is that of its
    // first two digits, 1 and F: sub-net 1, universe 15, or 0x21F.
    const struct {
        const char* line;
        UniverseCode universe;
        const char* warning;  // after "FILE:2: "
    } cases[] = {
        {"SendUniverse=ZZ", 0x200,
         "SendUniverse=ZZ is not one or two hexadecimal digits; using 0:0:0"},
        {"SendUniverse=1FF", 0x21F,
         "SendUniverse=1FF is not one or two hexadecimal digits; using 0:1:15"},
        {"SendUniverse=--", 0x205, "SendUniverse=-- gives no universe; keeping 0:0:5"},
        {"SendUniverse=", 0x200, "SendUniverse= is not one or two hexadecimal digits; using 0:0:0"},
        {"verbose=maybe", 0x205, "verbose=maybe is not yes or no; using no"},
        {"SendAdress=10.0.0.1", 0x205, "unknown key SendAdress; the line is ignored"},
        {"just words", 0x205, "not a Key=value line; ignored"},
        {"SendAddress=", 0x205, "SendAddress is empty; keeping 127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A bad value does not fail the read: the result is still true, and the fault shows only
        // in the warnings.
        ASSERT_TRUE(Read(std::string("SendUniverse=05\n") + c.line + "\n"));
        EXPECT_EQ(c.universe, m_settings.universe);
        // Fatal, because the next line indexes the vector. Exactly one warning also shows that the
        // good first line gave none.
        ASSERT_EQ(1u, m_warnings.size());
        EXPECT_EQ(m_path + ":2: " + c.warning, m_warnings[0]);
    }
}

TEST_F(BridgeConfigTest, AFileThatCannotBeReadIsAnError) {
    dxBridgeSettings settings;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(ReadBridgeConfig(m_dir + "/missing.conf", &settings, &warnings, &error));
    // The error is the system's reason alone, without the path; a caller that wants the file named
    // must add it.
    EXPECT_EQ("No such file or directory", error);
}

TEST_F(BridgeConfigTest, TheCommandLineWinsOverTheConfigFile) {
    ASSERT_TRUE(Read("SendAddress=nodes\nSendUniverse=03\n"));
    // The file gives an address and universe 03, the arguments a universe and verbose. The address
    // must survive since no option names it, while 0c replaces 03, giving 0x20C.
    const dxServiceOptions options =
        ParseServiceOptions({"--config", m_path, "--universe", "0c", "--verbose"});
    ASSERT_TRUE(options.hasConfig);
    dxBridgeSettings settings;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(ReadRunSettings(options, &settings, &warnings, &error));
    EXPECT_EQ("nodes", settings.address);
    EXPECT_EQ(0x20C, settings.universe);
    EXPECT_TRUE(settings.verbose);
    // A missing value and an empty one are both refused, so neither form is taken for a run
    // without a config file.
    EXPECT_EQ(dxServiceOptions::Action::BadArguments, ParseServiceOptions({"--config"}).action);
    EXPECT_EQ(dxServiceOptions::Action::BadArguments, ParseServiceOptions({"--config="}).action);
}

}  // namespace

namespace {

class BridgeConfigSectionsTest : public BridgeConfigTest {
  protected:
    // As Read, but passes the fifth argument that collects the sections. They are cleared as well,
    // so their count is that of this text even when a test reads several.
    bool ReadSections(const std::string& text) {
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << text;
        m_settings = dxBridgeSettings();
        m_warnings.clear();
        m_sections.clear();
        return ReadBridgeConfig(m_path, &m_settings, &m_warnings, &m_error, &m_sections);
    }
    std::vector<dxInterfaceSection> m_sections;
};

// Keys in one style, the dialog's names still read, and the full
// Port-Address as Net:Sub-Net:Universe.
TEST_F(BridgeConfigSectionsTest, OneKeyStyleAndTheFullPortAddress) {
    // The net is kept apart from the universe code: 127:15:15 gives net 127 and 0x200 + 15 * 16 +
    // 15 = 0x2FF. That code is also the default, so in this row only the net shows that the line
    // was read.
    const struct {
        const char* line;
        uint8_t net;
        UniverseCode universe;
        const char* address;
    } cases[] = {
        {"universe=0:1:5", 0, 0x215, "127.0.0.1"},  {"universe=127:15:15", 127, 0x2FF, "127.0.0.1"},
        {"universe=3:0:0", 3, 0x200, "127.0.0.1"},  {"SendUniverse=0a", 0, 0x20A, "127.0.0.1"},
        {"address=10.0.0.9", 0, 0x2FF, "10.0.0.9"}, {"SendAddress=nodes", 0, 0x2FF, "nodes"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ReadSections(std::string(c.line) + "\n")) << c.line;
        EXPECT_EQ(c.net, m_settings.net) << c.line;
        EXPECT_EQ(c.universe, m_settings.universe) << c.line;
        EXPECT_EQ(c.address, m_settings.address) << c.line;
        // The message indexes m_warnings[0], which is evaluated only when the expectation fails,
        // and then there is at least one warning.
        EXPECT_TRUE(m_warnings.empty()) << c.line << ": " << m_warnings[0];
    }
    // Each value breaks the form in its own way: net or sub-net one past its limit, parts missing,
    // a trailing letter, a minus sign. Unlike SendUniverse, this key never falls back to part of a
    // bad value: 0:0:7 from the first line, 0x207, must stay.
    for (const char* bad : {"universe=128:0:0", "universe=0:16:0", "universe=05", "universe=1:2",
                            "universe=0:1:5x", "universe=-1:0:0"}) {
        ASSERT_TRUE(ReadSections("universe=0:0:7\n" + std::string(bad) + "\n"));
        EXPECT_EQ(0x207, m_settings.universe) << bad;
        ASSERT_EQ(1u, m_warnings.size()) << bad;
        EXPECT_NE(
            std::string::npos,
            m_warnings[0].find("is not Net:Sub-Net:Universe (0-127:0-15:0-15); keeping 0:0:7"))
            << m_warnings[0];
    }
}

// A section's settings are the global ones, wherever they stand, with its
// own keys over them; a file without sections has none.
TEST_F(BridgeConfigSectionsTest, SectionsTakeTheGlobalSettingsAndTheirOwn) {
    // The first section sets only its match and universe, so priority 90 and protocol both must
    // come from the global keys. The second sets its own priority and address, and neither may
    // leak into the first, which keeps 127.0.0.1.
    ASSERT_TRUE(
        ReadSections("protocol=both\npriority=90\n"
                     "[interface stage-left]\nmatch=serial:A1\nuniverse=0:0:1\n"
                     "[interface stage right]\nmatch=port:1-1.2\nuniverse=1:0:2\npriority=120\n"
                     "address=nodes\n"
                     "[interface spare]\n"));
    EXPECT_TRUE(m_warnings.empty()) << m_warnings[0];
    ASSERT_EQ(3u, m_sections.size());
    EXPECT_EQ("stage-left", m_sections[0].name);
    EXPECT_EQ("serial:A1", m_sections[0].match.Text());
    EXPECT_EQ(0x201, m_sections[0].settings.universe);
    EXPECT_EQ(dxProtocol::Both, m_sections[0].settings.protocol);
    EXPECT_EQ(90, m_sections[0].settings.priority);
    EXPECT_EQ("127.0.0.1", m_sections[0].settings.address);
    EXPECT_EQ("stage right", m_sections[1].name);
    EXPECT_EQ("port:1-1.2", m_sections[1].match.Text());
    EXPECT_EQ(1, m_sections[1].settings.net);
    EXPECT_EQ(120, m_sections[1].settings.priority);
    EXPECT_EQ("nodes", m_sections[1].settings.address);
    EXPECT_EQ("any", m_sections[2].match.Text());
    // A section remembers the line of its header, here the third, after the two global keys.
    EXPECT_EQ(m_path + ":3", m_sections[0].where);
    std::string error;
    EXPECT_TRUE(CheckSections(m_sections, &error)) << error;

    ASSERT_TRUE(ReadSections("SendAddress=nodes\nSendUniverse=00\n"));
    EXPECT_TRUE(m_sections.empty());
    ASSERT_TRUE(ReadSections("[interface a]\nmatch=usb:3\nmatch=serial:\n[other]\nmatch=any\n"));
    std::string all;
    for (const std::string& w : m_warnings) all += w + "\n";
    EXPECT_EQ(3u, m_warnings.size()) << all;
    for (const char* warning : {":2: match=usb:3 is not serial:NUMBER, port:PATH or any; using any",
                                ":3: match=serial: is not",
                                ":4: unknown section [other] (a section is [interface NAME]); "
                                "ignored"}) {
        EXPECT_NE(std::string::npos, all.find(warning)) << all;
    }
}

// --address and --universe are for a file without sections; the other
// options apply to every section.
TEST_F(BridgeConfigSectionsTest, TheCommandLineWithSections) {
    std::ofstream(m_path) << "[interface a]\nuniverse=0:0:1\n";
    dxBridgeSettings settings;
    std::vector<std::string> warnings;
    std::string error;
    std::vector<dxInterfaceSection> sections;
    EXPECT_FALSE(ReadRunSettings(ParseServiceOptions({"--config", m_path, "--universe", "05"}),
                                 &settings, &warnings, &error, &sections));
    EXPECT_EQ("--address and --universe are for a config without [interface] sections, and " +
                  m_path + " has them: set address= and universe= in its sections instead",
              error);
    // The same variables go through the refused call and this one, so a count of one shows that no
    // section of the first call is left over. The priority and verbose must reach the section's
    // own settings, not just the global ones.
    ASSERT_TRUE(
        ReadRunSettings(ParseServiceOptions({"--config", m_path, "--priority", "150", "--verbose"}),
                        &settings, &warnings, &error, &sections));
    ASSERT_EQ(1u, sections.size());
    EXPECT_EQ(150, sections[0].settings.priority);
    EXPECT_TRUE(sections[0].settings.verbose);
}

}  // namespace

namespace {

// Synchronization for the whole bridge, per-address priority per section;
// values out of range, a bridge-wide key in a section and priorities
// without sACN refused with their reason.
TEST_F(BridgeConfigSectionsTest, SynchronizationAndPerAddressPriority) {
    // The global address-priority serves section a, which has none. Section b's list replaces it
    // whole: 97-512:120, with no trace of 1-96:150. The sync universe is bridge-wide, yet each
    // section's settings carry it too.
    ASSERT_TRUE(
        ReadSections("protocol=sacn\nsync-universe=7000\nartsync=on\nsync-force=off\n"
                     "address-priority=1-96:150\n"
                     "[interface a]\nmatch=serial:A1\nuniverse=0:0:1\n"
                     "[interface b]\nmatch=serial:B2\nuniverse=0:0:2\n"
                     "address-priority=97-512:120\n"));
    EXPECT_TRUE(m_warnings.empty()) << m_warnings[0];
    EXPECT_EQ(7000, m_settings.syncUniverse);
    EXPECT_TRUE(m_settings.artsync);
    EXPECT_FALSE(m_settings.syncForce);
    ASSERT_EQ(2u, m_sections.size());
    EXPECT_EQ("1-96:150", AddressPrioritiesText(m_sections[0].settings.addressPriorities));
    EXPECT_EQ("97-512:120", AddressPrioritiesText(m_sections[1].settings.addressPriorities));
    EXPECT_EQ(7000, m_sections[1].settings.syncUniverse);
    // The words in brackets follow sync-force=off.
    EXPECT_EQ("sACN sync universe 7000 (receivers hold without it), ArtSync", SyncText(m_settings));

    // The numbers sit just outside their ranges: 64000 and 0 around 1 to 63999, and 201 above 200.
    // The last two values would be good above the sections and are refused for where they stand.
    const struct {
        const char* text;
        const char* warning;
    } refused[] = {
        {"sync-universe=64000\n", "sync-universe is 1 to 63999 or off, not '64000'"},
        {"sync-universe=0\n", "sync-universe is 1 to 63999 or off, not '0'"},
        {"artsync=maybe\n", "artsync is on or off, not 'maybe'"},
        {"protocol=sacn\naddress-priority=1-96:201\n", "a priority is 0 to 200"},
        {"[interface a]\nsync-universe=7000\n", "sync-universe= is for the whole bridge"},
        {"[interface a]\nartsync=on\n", "artsync= is for the whole bridge"},
    };
    for (const auto& c : refused) {
        ASSERT_TRUE(ReadSections(c.text)) << c.text;
        ASSERT_EQ(1u, m_warnings.size()) << c.text;
        EXPECT_NE(std::string::npos, m_warnings[0].find(c.warning)) << m_warnings[0];
        // 0 stands for off. The 7000 given inside a section must not reach the bridge's settings
        // either.
        EXPECT_EQ(0, m_settings.syncUniverse);
    }

    std::string error;
    dxBridgeSettings artnet;
    // Only the flag is set and the list stays empty, so the check goes by the flag. The protocol
    // is left at its default, which the message calls Art-Net only.
    artnet.hasAddressPriorities = true;
    EXPECT_FALSE(CheckProtocolKeys("desk", artnet, &error));
    EXPECT_NE(std::string::npos,
              error.find("[interface desk] address-priority= is sACN's (START code 0xDD)"))
        << error;
    EXPECT_NE(std::string::npos, error.find("Art-Net only, which has no per-address priority"));
    artnet.protocol = dxProtocol::Both;
    EXPECT_TRUE(CheckProtocolKeys("desk", artnet, &error));

    const dxServiceOptions options = ParseServiceOptions({"--sync-universe", "7000"});
    ASSERT_EQ(dxServiceOptions::Action::Run, options.action) << options.error;
    // 70000 cut to 16 bits would be 4464, a valid sync universe, so the range has to be checked on
    // the whole number.
    EXPECT_EQ(dxServiceOptions::Action::BadArguments,
              ParseServiceOptions({"--sync-universe", "70000"}).action);
}

}  // namespace

namespace {

// What a reload tells: a line per changed key, old and new, the section
// named where the key is the section's; nothing when nothing changed.
TEST(ChangedSettingsTest, ALinePerChangedKeyOldAndNew) {
    dxBridgeSettings before;
    before.protocol = dxProtocol::Sacn;
    EXPECT_TRUE(ChangedSettings("desk-a", before, before).empty());

    // Copied before the priorities are set, so both sides share the protocol and every other
    // default, and only the four keys changed below may give lines.
    dxBridgeSettings after = before;
    std::string error;
    ASSERT_TRUE(ParseAddressPriorities("1-96:150", &before.addressPriorities, &error));
    before.hasAddressPriorities = true;
    ASSERT_TRUE(ParseAddressPriorities("1-128:150", &after.addressPriorities, &error));
    after.hasAddressPriorities = true;
    after.syncUniverse = 7000;
    after.ttl = 4;
    // The address is a number with its first part in the highest byte: 0x0A000001 is 10.0.0.1. The
    // untouched value in before reads as "any".
    after.backupPrimary = 0x0A000001;
    const std::vector<std::string> lines = ChangedSettings("desk-a", before, after);
    // The comparison covers the order too: the section's keys come first, with its name, and the
    // bridge-wide sync-universe last, without one.
    const std::vector<std::string> expected = {
        "[desk-a] address-priority 1-96:150 \u2192 1-128:150",
        "[desk-a] ttl 1 \u2192 4",
        "[desk-a] primary any \u2192 10.0.0.1",
        "sync-universe off \u2192 7000",
    };
    EXPECT_EQ(expected, lines);
    // A bridge of one interface names no section.
    EXPECT_EQ("ttl 1 \u2192 4", ChangedSettings("", before, after)[1]);
}

}  // namespace
