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
        if (code != 0) *universe = static_cast<UniverseCode>(code);
    }
}

void SaveStoredSettings(const wxString& address, UniverseCode universe) {
    WriteStoredValues(address, FormatUniverse(universe));
}
