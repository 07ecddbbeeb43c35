/*
 * Wraps LoadStoredSettings for callers holding UTF-8: the address is converted, passed by pointer,
 * then converted back.
 */
#include "settings/BridgeSettings.h"
#include "settings/SettingsStore.h"

void LoadStoredSettingsUtf8(std::string* address, UniverseCode* universe) {
    wxString text = wxString::FromUTF8(address->c_str());
    LoadStoredSettings(&text, universe);
    *address = std::string(text.utf8_str());
}
