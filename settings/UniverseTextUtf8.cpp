/*
 * Checks and repairs the encoding of stored text and reads a universe code from its first two
 * bytes. StoredTextAsUtf8 relies on IsUtf8 to decide whether to convert. The parser and the
 * plainness check share one digit test, so they agree on what counts as a digit.
 */
#include "settings/UniverseTextUtf8.h"

#include <cstdint>

namespace {

const int kUniverseMarker = 0x200;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        size_t length = 0;
        uint32_t min = 0, value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2, min = 0x80, value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, min = 0x800, value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, min = 0x10000, value = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails here, before the loop below could index
        // past it.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const uint8_t next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        // The bytes C1 81 decode to 0x41, below the minimum 0x80 for two bytes, so this overlong
        // "A" is refused.
        if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

int ParseUniverseUtf8(const std::string& text) {
    const size_t places = text.size() < 2 ? text.size() : 2;
    if (places == 2 && text[0] == '-' && text[1] == '-') return 0;
    int value = 0;
    for (size_t i = 0; i < places; ++i) {
        // A skipped character does not shift the value: "1F" gives 0x1F, but "G5" gives 5.
        if (IsHexDigit(text[i])) value = (value << 4) | HexDigitValue(text[i]);
    }
    // The marker keeps every result here nonzero, even for empty text, so 0 can only mean "--".
    return value | kUniverseMarker;
}

bool IsPlainUniverseText(const std::string& text) {
    if (text.empty() || text.size() > 2) return false;
    for (char c : text) {
        if (!IsHexDigit(c)) return false;
    }
    return true;
}

std::string StoredTextAsUtf8(const std::string& text) {
    if (IsUtf8(text)) return text;
    std::string latin1;
    for (char ch : text) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (c < 0x80) {
            latin1 += ch;
        } else {
            // Byte E9 becomes C3 A9: its top two bits go into the first byte, its low six into the
            // second.
            latin1 += static_cast<char>(0xC0 | (c >> 6));
            latin1 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return latin1;
}
