#include "settings/UniverseText.h"

#include <cctype>

namespace {

const int kUniverseMarker = 0x200;

bool IsHexDigit(unsigned char c) {
    return c < 0x80 && std::isxdigit(c);
}

}  // namespace

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

int ParseUniverse(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const char* bytes = utf8.data();
    const size_t size = utf8.length();

    if (size >= 2 && bytes[0] == '-' && bytes[1] == '-') return 0;

    int value = 0;
    for (size_t i = 0; i < 2 && i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (IsHexDigit(c)) value = (value << 4) | HexDigitValue(static_cast<char>(c));
    }
    return value | kUniverseMarker;
}

wxString FormatUniverse(UniverseCode code) {
    return wxString::Format("%02X", code & 0xFF);
}
