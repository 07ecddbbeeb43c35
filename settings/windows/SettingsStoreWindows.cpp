#include "settings/SettingsStore.h"

#include <memory>

// The registry headers assume the toolkit's string and buffer are known.
#include <wx/buffer.h>
#include <wx/log.h>
#include <wx/string.h>
// after those two
#include <wx/msw/regconf.h>

namespace {

const char kAppName[] = "VeldrinInterface";

// The vendor comes from the application object, so the values live under
// HKEY_CURRENT_USER\Software\<vendor>\VeldrinInterface; with the global style
// the same key under HKEY_LOCAL_MACHINE is read as a fallback.
std::unique_ptr<wxRegConfig> OpenStore(long style) {
    std::unique_ptr<wxRegConfig> store(
        new wxRegConfig(kAppName, wxEmptyString, wxEmptyString, wxEmptyString, style));
    // Stored text comes back exactly as it was saved.
    store->SetExpandEnvVars(false);
    return store;
}

}  // namespace

bool ReadStoredValue(const wxString& key, wxString* value) {
    wxLogNull quiet;  // an unreadable store must not raise the toolkit's error box
    return OpenStore(wxCONFIG_USE_GLOBAL_FILE)->Read(key, value);
}

void WriteStoredValue(const wxString& key, const wxString& value) {
    wxLogNull quiet;
    OpenStore(wxCONFIG_USE_LOCAL_FILE)->Write(key, value);
}

void WriteStoredValues(const wxString& address, const wxString& universe) {
    wxLogNull quiet;
    // The user's own key only: the machine-wide one is never written.
    std::unique_ptr<wxRegConfig> store = OpenStore(wxCONFIG_USE_LOCAL_FILE);
    store->Write("SendAddress", address);
    store->Write("SendUniverse", universe);
}
