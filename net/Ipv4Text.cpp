/*
 * Converts IPv4 addresses between dotted text and a host-order integer, refusing text that is not
 * exactly four numbers.
 */
#include "net/Ipv4Text.h"

bool ParseDottedQuad(const std::string& text, uint32_t* address) {
    uint32_t result = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        unsigned value = 0;
        size_t digits = 0;
        // Takes at most a fourth digit, enough to refuse the part while keeping value far from
        // overflow. Leading zeros stay decimal: 010 is 10.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        result = (result << 8) | value;
    }
    if (pos != text.size()) return false;
    *address = result;
    return true;
}

std::string DottedQuad(uint32_t address) {
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
           "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}
