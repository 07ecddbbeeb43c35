#include "settings/SettingsStore.h"

#include <memory>

#include <wx/log.h>

#include "settings/UniverseText.h"

namespace {

const char kAddressKey[] = "SendAddress";
const char kUniverseKey[] = "SendUniverse";

}  // namespace

void LoadStoredSettings(wxString* address, UniverseCode* universe) {
    wxLogNull quiet;  // an unreadable store must not raise the toolkit's error box
    std::unique_ptr<wxConfigBase> store(OpenSettingsStore());

    wxString text;
    if (store->Read(kAddressKey, &text)) *address = text;
    if (store->Read(kUniverseKey, &text)) {
        const int code = ParseUniverse(text);
        if (code != 0) *universe = static_cast<UniverseCode>(code);
    }
}

void SaveStoredSettings(const wxString& address, UniverseCode universe) {
    wxLogNull quiet;
    std::unique_ptr<wxConfigBase> store(OpenSettingsStore());
    store->Write(kAddressKey, address);
    store->Write(kUniverseKey, FormatUniverse(universe));
}
