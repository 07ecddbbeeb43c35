// The stored settings in their file, in the scratch $XDG_CONFIG_HOME that the
// test main sets up.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "settings/SettingsStore.h"

namespace {

// The path is fixed in SetUp from XDG_CONFIG_HOME, so a test that changes the variable later still
// has the original file removed by TearDown. The file is removed before and after each test, so no
// test sees values stored by another.
class SettingsStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        m_file = std::string(getenv("XDG_CONFIG_HOME")) + "/VeldrinInterface.conf";
        std::remove(m_file.c_str());
    }
    void TearDown() override { std::remove(m_file.c_str()); }

    void Store(const std::string& text) { std::ofstream(m_file) << text; }
    // A missing file reads as an empty string, so a search for a key in it fails the check instead
    // of crashing.
    std::string Stored() const {
        std::stringstream s;
        s << std::ifstream(m_file).rdbuf();
        return s.str();
    }

    std::string m_file;
};

TEST_F(SettingsStoreTest, EmptyStoreKeepsTheDefaultsAndSaveWritesBoth) {
    wxString address = "127.0.0.1";
    UniverseCode universe = 0x2FF;
    LoadStoredSettings(&address, &universe);
    EXPECT_EQ("127.0.0.1", address);
    EXPECT_EQ(0x2FF, universe);

    SaveStoredSettings(address, universe);
    EXPECT_NE(std::string::npos, Stored().find("SendAddress=127.0.0.1"));
    // Just the low byte is stored: 0x2FF becomes FF, and loading puts the 0x200 back.
    EXPECT_NE(std::string::npos, Stored().find("SendUniverse=FF"));
}

TEST_F(SettingsStoreTest, StoredValuesAreTakenAsTheyAre) {
    // One digit is the low digit ("7" gives 0x207), a third is ignored ("abc" gives 0x2AB), and
    // characters that are not hex digits count for nothing ("zz" gives 0x200). "--1" is the odd
    // one: the parser gives 0 for a leading "--", and the universe passed in, 0x2FF, stays.
    const struct {
        const char* universeText;
        UniverseCode loaded;
    } cases[] = {{"05", 0x205}, {"7", 0x207}, {"abc", 0x2AB},
                 {"zz", 0x200}, {"", 0x200},  {"--1", 0x2FF}};
    for (const auto& c : cases) {
        Store(std::string("SendAddress=10.1.2.255\nSendUniverse=") + c.universeText + "\n");
        wxString address = "127.0.0.1";
        UniverseCode universe = 0x2FF;
        LoadStoredSettings(&address, &universe);
        EXPECT_EQ("10.1.2.255", address) << c.universeText;
        EXPECT_EQ(c.loaded, universe) << c.universeText;
    }
}

TEST_F(SettingsStoreTest, EmptyAddressRoundTripsAndTheUniverseIsSavedAsItsLowByte) {
    Store("SendAddress=\n");
    wxString address = "127.0.0.1";
    UniverseCode universe = 0x2FF;
    LoadStoredSettings(&address, &universe);
    EXPECT_EQ("", address);

    SaveStoredSettings(address, 0x200);
    // Both start values differ from the expected ones, so the checks pass only if the load
    // overwrites them.
    wxString again = "x";
    UniverseCode code = 0x2FF;
    LoadStoredSettings(&again, &code);
    EXPECT_EQ("", again);
    EXPECT_EQ(0x200, code);
    EXPECT_NE(std::string::npos, Stored().find("SendUniverse=00"));
}

TEST_F(SettingsStoreTest, MissingFolderIsCreatedAndAnUnwritableStoreFailsQuietly) {
    // Copied into a string, because the pointer getenv returns may not survive the setenv calls
    // below.
    const std::string saved = getenv("XDG_CONFIG_HOME");
    const std::string nested = saved + "/new/folder";
    setenv("XDG_CONFIG_HOME", nested.c_str(), 1);
    SaveStoredSettings("1.2.3.4", 0x2AB);
    std::stringstream s;
    s << std::ifstream(nested + "/VeldrinInterface.conf").rdbuf();
    EXPECT_NE(std::string::npos, s.str().find("SendUniverse=AB"));

    // A folder that cannot be made: nothing is written, no error box, defaults stay.
    setenv("XDG_CONFIG_HOME", "/proc/veldrin-no-such-place", 1);
    SaveStoredSettings("1.2.3.4", 0x2AB);
    wxString address = "127.0.0.1";
    UniverseCode universe = 0x2FF;
    LoadStoredSettings(&address, &universe);
    EXPECT_EQ("127.0.0.1", address);
    EXPECT_EQ(0x2FF, universe);
    // The next test's SetUp builds its path from this variable. The checks above are EXPECTs,
    // which do not return early, so a failed one cannot skip this.
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

}  // namespace
