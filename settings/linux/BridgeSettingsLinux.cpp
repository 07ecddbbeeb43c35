/*
 * Loads both settings as plain UTF-8 strings, leaving an output untouched when neither file has
 * its key.
 */
#include "settings/BridgeSettings.h"
#include "settings/UniverseTextUtf8.h"
#include "settings/linux/SettingsFiles.h"

void LoadStoredSettingsUtf8(std::string* address, UniverseCode* universe) {
    const std::string user = UserSettingsPath(), global = GlobalSettingsPath();
    std::string text;
    if (ReadSettingsValue(user, global, "SendAddress", &text)) *address = StoredTextAsUtf8(text);
    if (ReadSettingsValue(user, global, "SendUniverse", &text)) {
        const int code = ParseUniverseUtf8(StoredTextAsUtf8(text));
        // A universe text beginning with "--" parses to 0 and keeps the caller's value.
        if (code != 0) *universe = static_cast<UniverseCode>(code);
    }
}
