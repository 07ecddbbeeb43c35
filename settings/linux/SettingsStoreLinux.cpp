#include "settings/SettingsStore.h"
#include "settings/UniverseTextUtf8.h"
#include "settings/linux/SettingsFiles.h"

namespace {

// Strict UTF-8 only (no value past U+10FFFF, which the toolkit could not
// save again); anything else is taken byte by byte as Latin-1.
wxString FromStoredText(const std::string& text) {
    const std::string utf8 = StoredTextAsUtf8(text);
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

}  // namespace

bool ReadStoredValue(const wxString& key, wxString* value) {
    std::string text;
    if (!ReadSettingsValue(UserSettingsPath(), GlobalSettingsPath(), std::string(key.utf8_str()),
                           &text)) {
        return false;
    }
    *value = FromStoredText(text);
    return true;
}

void WriteStoredValue(const wxString& key, const wxString& value) {
    WriteSettingsValues(UserSettingsPath(),
                        {{std::string(key.utf8_str()), std::string(value.utf8_str())}});
}

void WriteStoredValues(const wxString& address, const wxString& universe) {
    WriteSettingsValues(UserSettingsPath(), {{"SendAddress", std::string(address.utf8_str())},
                                             {"SendUniverse", std::string(universe.utf8_str())}});
}
