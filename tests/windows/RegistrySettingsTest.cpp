// The stored settings in the registry, under the key named from the
// application's vendor (set by the test main) and "VeldrinInterface".

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/buffer.h>
#include <wx/log.h>
#include <wx/string.h>
// after those
#include <wx/msw/registry.h>

#include "settings/SettingsStore.h"

namespace {

// Works on the real registry: each test starts and ends with the program's key deleted from both
// the user and the machine root. Put plants values, the settings functions run, and UserValue
// reads back what was saved.
class RegistrySettingsTest : public testing::Test {
  protected:
    void SetUp() override {
        // An empty vendor would build a path other than the one meant for these tests.
        ASSERT_FALSE(wxTheApp->GetVendorName().empty());
        m_path = "Software\\" + wxTheApp->GetVendorName() + "\\VeldrinInterface";
        // Clearing here as well as in TearDown removes what an interrupted run left behind.
        DeleteKeys();
    }
    void TearDown() override { DeleteKeys(); }

    void DeleteKeys() {
        wxLogNull quiet;  // a key that is not there is fine
        wxRegKey(wxRegKey::HKCU, m_path).DeleteSelf();
        wxRegKey(wxRegKey::HKLM, m_path).DeleteSelf();
    }

    // Create also opens an existing key, so repeated calls add values side by side. A failed
    // assertion leaves this helper, not the calling test.
    void Put(wxRegKey::StdKey root, const wxString& name, const wxString& value) {
        wxRegKey key(root, m_path);
        ASSERT_TRUE(key.Create());
        ASSERT_TRUE(key.SetValue(name, value));
    }

    // The per-user value, or "<absent>".
    wxString UserValue(const wxString& name) {
        // Silences wxWidgets' error messages, since a missing key or value is an expected answer
        // here.
        wxLogNull quiet;
        wxRegKey key(wxRegKey::HKCU, m_path);
        wxString value;
        if (!key.Exists() || !key.HasValue(name) || !key.QueryValue(name, value)) {
            // The marker keeps a missing value apart from one stored as an empty string.
            return "<absent>";
        }
        return value;
    }

    wxString m_path;
};

TEST_F(RegistrySettingsTest, EmptyStoreKeepsTheDefaultsAndSaveWritesBothUnderTheUserKey) {
    wxString address = "127.0.0.1";
    UniverseCode universe = 0x2FF;
    LoadStoredSettings(&address, &universe);
    EXPECT_EQ("127.0.0.1", address);
    EXPECT_EQ(0x2FF, universe);

    SaveStoredSettings("10.255.255.255", 0x200);
    EXPECT_EQ("10.255.255.255", UserValue("SendAddress"));
    // The code is stored as two hex digits without its 0x200 base: 0x200 becomes "00", and loading
    // adds the base again.
    EXPECT_EQ("00", UserValue("SendUniverse"));

    LoadStoredSettings(&address, &universe);
    EXPECT_EQ("10.255.255.255", address);
    EXPECT_EQ(0x200, universe);
}

TEST_F(RegistrySettingsTest, StoredValuesAreTakenAsTheyAre) {
    const struct {
        const char* universeText;
        UniverseCode loaded;
    } cases[] = {{"05", 0x205}, {"abc", 0x2AB}, {"zz", 0x200}, {"", 0x200}, {"--1", 0x2FF}};
    for (const auto& c : cases) {
        Put(wxRegKey::HKCU, "SendAddress", "");
        Put(wxRegKey::HKCU, "SendUniverse", c.universeText);
        wxString address = "127.0.0.1";
        UniverseCode universe = 0x2FF;
        LoadStoredSettings(&address, &universe);
        // A stored empty address replaces the default; just a missing value leaves it alone.
        EXPECT_EQ("", address) << c.universeText;
        EXPECT_EQ(c.loaded, universe) << c.universeText;
    }
}

TEST_F(RegistrySettingsTest, MachineWideValuesAreAFallbackThatIsNeverWritten) {
    // The fallback works per value: the address exists just machine-wide and is taken from there,
    // while the universe comes from the user's "34".
    Put(wxRegKey::HKLM, "SendAddress", "2.255.255.255");
    Put(wxRegKey::HKLM, "SendUniverse", "12");
    Put(wxRegKey::HKCU, "SendUniverse", "34");  // the user's own value wins

    wxString address = "127.0.0.1";
    UniverseCode universe = 0x2FF;
    LoadStoredSettings(&address, &universe);
    EXPECT_EQ("2.255.255.255", address);
    EXPECT_EQ(0x234, universe);

    SaveStoredSettings(address, 0x256);
    // Saving copies the address into the user key even though it was loaded from the machine-wide
    // one.
    EXPECT_EQ("2.255.255.255", UserValue("SendAddress"));
    EXPECT_EQ("56", UserValue("SendUniverse"));
    wxString machine;
    ASSERT_TRUE(wxRegKey(wxRegKey::HKLM, m_path).QueryValue("SendUniverse", machine));
    EXPECT_EQ("12", machine);
}

}  // namespace
