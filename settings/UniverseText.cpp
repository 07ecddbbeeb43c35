#include "settings/UniverseText.h"

#include <cctype>

namespace {

const int kUniverseMarker = 0x200;

bool IsHexDigit(unsigned char c) {
    return c < 0x80 && std::isxdigit(c);
}

// How many of the examined places a character takes: its length in UTF-8.
// A character UTF-8 cannot encode (a lone surrogate, a value past U+10FFFF)
// takes the three places of the replacement character that stands for it.
size_t Utf8Places(wxUint32 c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    if (c <= 0x10FFFF) return 4;
    return 3;
}

}  // namespace

int ParseUniverse(const wxString& text) {
    // The first two places of the text's UTF-8 form, worked out character by
    // character: a character outside ASCII fills its places with non-digits.
    unsigned char places[2] = {0, 0};
    size_t filled = 0;
    for (wxString::const_iterator i = text.begin(); i != text.end() && filled < 2; ++i) {
        const wxUint32 c = static_cast<wxUint32>((*i).GetValue());
        const size_t n = Utf8Places(c);
        for (size_t k = 0; k < n && filled < 2; ++k) {
            places[filled++] = c < 0x80 ? static_cast<unsigned char>(c) : 0x80;
        }
    }

    if (filled >= 2 && places[0] == '-' && places[1] == '-') return 0;

    int value = 0;
    for (size_t i = 0; i < filled; ++i) {
        if (IsHexDigit(places[i]))
            value = (value << 4) | HexDigitValue(static_cast<char>(places[i]));
    }
    return value | kUniverseMarker;
}

wxString FormatUniverse(UniverseCode code) {
    return wxString::Format("%02X", code & 0xFF);
}
