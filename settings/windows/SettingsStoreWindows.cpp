#include "settings/SettingsStore.h"

// The registry headers assume the toolkit's string and buffer are known.
#include <wx/buffer.h>
#include <wx/string.h>
// after those two
#include <wx/msw/regconf.h>

wxConfigBase* OpenSettingsStore() {
    // The vendor comes from the application object, so the values live under
    // HKEY_CURRENT_USER\Software\<vendor>\VeldrinInterface, with the same key
    // under HKEY_LOCAL_MACHINE read as a fallback.
    return new wxRegConfig("VeldrinInterface", wxEmptyString, wxEmptyString, wxEmptyString,
                           wxCONFIG_USE_GLOBAL_FILE);
}
