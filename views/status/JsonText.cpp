/*
 * Turns arbitrary bytes into a JSON string literal in two passes: malformed UTF-8 is replaced
 * first, then the result is quoted and escaped.
 */
#include "views/status/JsonText.h"

#include <cstdio>

namespace {

// Bytes from 0x80 up pass through unchanged, so the text must already be valid UTF-8.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace

// JSON wants valid UTF-8: a byte that is not part of a well-formed sequence
// comes out as U+FFFD.
std::string ValidUtf8(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A stray continuation byte, or a lead of 0xF8 and up, gets length 0 and is rejected.
        size_t length = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        // Checked before the loop so that a sequence cut off at the end is never read past.
        bool ok = length != 0 && i + length <= text.size();
        for (size_t k = 1; ok && k < length; ++k) {
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (ok && length > 1) {
            // Overlong forms, surrogates and code points past U+10FFFF.
            uint32_t cp = c & (0x7F >> length);
            // E2 82 AC: 0x2, then 0x82, then 0x20AC.
            for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
            const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= least[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (!ok) {
            out += "\xEF\xBF\xBD";
            // Skips one byte only, so E2 82 41 gives two U+FFFD and keeps the "A".
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

std::string Json(const std::string& text) {
    return Quoted(ValidUtf8(text));
}
