// The universe text, from a settings file or the dialog's field: the result
// is 0 or a code 0x200 to 0x2FF, and formatting a code parses back to it.
// The Port-Address text of universe= and --universe: one that reads is
// Net 0-127 with Sub-Net and Universe, and its one written form reads back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <wx/string.h>

#include "dmx/PortAddress.h"
#include "settings/UniverseText.h"

namespace {

void Check(const wxString& text) {
    const int code = ParseUniverse(text);
    if (code != 0 && (code < 0x200 || code > 0x2FF)) abort();
    if (code != 0 && ParseUniverse(FormatUniverse(static_cast<UniverseCode>(code))) != code) {
        abort();
    }
}

}  // namespace

void CheckPortAddress(const std::string& text) {
    for (bool hexDigitsToo : {false, true}) {
        uint8_t net = 0;
        UniverseCode universe = 0;
        if (!ParsePortAddressText(text, &net, &universe, hexDigitsToo)) continue;
        if (net > 127 || universe < 0x200 || universe > 0x2FF) abort();
        uint8_t netAgain = 0;
        UniverseCode universeAgain = 0;
        if (!ParsePortAddressText(PortAddressText(net, universe), &netAgain, &universeAgain) ||
            netAgain != net || universeAgain != universe) {
            abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckPortAddress(std::string(reinterpret_cast<const char*>(data), size));
    // As UTF-8 (what a file holds), as Latin-1, and as raw characters, which
    // may be ones that UTF-8 cannot encode.
    Check(wxString::FromUTF8(reinterpret_cast<const char*>(data), size));
    Check(wxString::From8BitData(reinterpret_cast<const char*>(data), size));
    wxString raw;
    for (size_t i = 0; i + 3 < size && raw.length() < 8; i += 4) {
        const wxUint32 c = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (data[i + 3] << 24);
        raw += wxUniChar(c & 0x1FFFFF);
    }
    Check(raw);
    return 0;
}
