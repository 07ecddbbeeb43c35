/*
 * Turns a Net and universe code into the 15-bit number or decimal text, and text back into the
 * pair. The parser writes its outputs after the whole text has passed and adds the 0x200 marker,
 * which the two formatters mask off.
 */
#include "dmx/PortAddress.h"

#include <cstdio>

namespace {

bool ParseHexDigits(const std::string& text, unsigned* value) {
    if (text.empty() || text.size() > 2) return false;
    *value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        *value = *value * 16 + digit;
    }
    return true;
}

}  // namespace

uint16_t PortAddressOf(uint8_t net, UniverseCode universe) {
    return static_cast<uint16_t>(((net & 0x7F) << 8) | (universe & 0xFF));
}

std::string PortAddressText(uint8_t net, UniverseCode universe) {
    return std::to_string(net & 0x7F) + ":" + std::to_string((universe >> 4) & 0x0F) + ":" +
           std::to_string(universe & 0x0F);
}

bool ParsePortAddressText(const std::string& text, uint8_t* net, UniverseCode* universe,
                          bool hexDigitsToo) {
    unsigned hex = 0;
    // Tried first, so "10" gives 0x210 with Net 0; text with a colon fails here and goes on to the
    // decimal form.
    if (hexDigitsToo && ParseHexDigits(text, &hex)) {
        *net = 0;
        *universe = static_cast<UniverseCode>(0x200 | hex);
        return true;
    }
    unsigned n = 0, subnet = 0, u = 0;
    char end = 0;
    // The character check refuses the signs and blanks %u would take. %c catches leftovers:
    // "0:0:155" fills four fields, not three.
    if (text.find_first_not_of("0123456789:") != std::string::npos ||
        std::sscanf(text.c_str(), "%3u:%2u:%2u%c", &n, &subnet, &u, &end) != 3 || n > 127 ||
        subnet > 15 || u > 15) {
        return false;
    }
    *net = static_cast<uint8_t>(n);
    *universe = static_cast<UniverseCode>(0x200 | (subnet << 4) | u);
    return true;
}
