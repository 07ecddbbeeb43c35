/*
 * Rewrites text byte by byte so that control bytes show as plain characters, by replacing or by
 * escaping them.
 */
#include "net/SafeText.h"

#include <cstdio>

std::string PrintableAscii(const std::string& raw, size_t maxChars) {
    std::string safe;
    for (size_t i = 0; i < raw.size() && safe.size() < maxChars; ++i) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        safe.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return safe;
}

std::string EscapeControlCharacters(const std::string& line) {
    std::string safe;
    safe.reserve(line.size());
    for (char ch : line) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would be escaped without
        // this cast.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            safe.push_back(ch);
            continue;
        }
        char escaped[8];
        // Byte 0x1B becomes the four characters \x1b.
        std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
        safe += escaped;
    }
    return safe;
}
