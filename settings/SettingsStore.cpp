/*
 * Moves the address and universe between the caller's variables and stored text, leaving the
 * storage itself to ReadStoredValue, WriteStoredValue and WriteStoredValues.
 */
#include "settings/SettingsStore.h"

#include "settings/UniverseText.h"

namespace {

const char kAddressKey[] = "SendAddress";
const char kUniverseKey[] = "SendUniverse";

}  // namespace

void LoadStoredSettings(wxString* address, UniverseCode* universe) {
    wxString text;
    if (ReadStoredValue(kAddressKey, &text)) *address = text;
    if (ReadStoredValue(kUniverseKey, &text)) {
        const int code = ParseUniverse(text);
        // Zero comes only from text that begins with "--"; a stored "00" parses to 0x200 and is
        // still taken.
        if (code != 0) *universe = static_cast<UniverseCode>(code);
    }
}

std::string StoredOrNewValue(const wxString& key,
                             const std::function<bool(const std::string&)>& isGood,
                             const std::function<std::string()>& make) {
    wxString stored;
    if (ReadStoredValue(key, &stored)) {
        const std::string text(stored.utf8_str());
        if (isGood(text)) return text;
    }
    // Reached when nothing is stored or isGood refuses the text, which the new value then
    // replaces.
    const std::string made = make();
    WriteStoredValue(key, wxString::FromUTF8(made.c_str()));
    return made;
}

void SaveStoredSettings(const wxString& address, UniverseCode universe) {
    WriteStoredValues(address, FormatUniverse(universe));
}
