/*
 * Turns a text of slot ranges into a table of 512 priorities, and such a table back into text.
 * Parsing cuts the text at commas, each part at its colon and each range at its dash, down to
 * plain digits. The result gathers in a local table, so the caller's table changes only when the
 * whole text is good; otherwise only the error is set.
 */
#include "sacn/AddressPriority.h"

#include <sstream>

#include "sacn/E131Packet.h"

namespace {

// A whole number of at most `digits` digits, no sign, no spaces.
bool ParseWhole(const std::string& text, size_t digits, unsigned* value) {
    // The digit limit also bounds the value: three digits give 999 at most, so the sum below
    // cannot overflow.
    if (text.empty() || text.size() > digits) return false;
    *value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        *value = *value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// "97-512" or "7": the first and last slot, from 1.
bool ParseSlots(const std::string& text, unsigned* first, unsigned* last) {
    // Only the first dash splits: "1-2-3" leaves "2-3" as the last slot, which the digit check
    // refuses.
    const size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (!ParseWhole(text, 3, first)) return false;
        *last = *first;
    } else if (!ParseWhole(text.substr(0, dash), 3, first) ||
               !ParseWhole(text.substr(dash + 1), 3, last)) {
        return false;
    }
    // Refuses slot 0, slots past 512 and backward ranges such as "9-3".
    return *first >= 1 && *first <= *last && *last <= 512;
}

}  // namespace

bool ParseAddressPriorities(const std::string& text, dxAddressPriorities* priorities,
                            std::string* error) {
    dxAddressPriorities result = {};
    std::array<bool, 512> named = {};
    std::stringstream parts(text);
    std::string part;
    bool any = false;
    while (std::getline(parts, part, ',')) {
        const size_t colon = part.find(':');
        unsigned first = 0, last = 0, priority = 0;
        if (colon == std::string::npos || !ParseSlots(part.substr(0, colon), &first, &last) ||
            !ParseWhole(part.substr(colon + 1), 3, &priority)) {
            *error =
                "address-priority is ranges of slots with a priority each "
                "(1-96:150,97-512:0), not '" +
                text + "'";
            return false;
        }
        if (priority > e131::kMaxPriority) {
            *error = "address-priority " + part + ": a priority is 0 to 200";
            return false;
        }
        for (unsigned slot = first; slot <= last; ++slot) {
            // Slots count from 1 and the tables from 0: slot 97 is at index 96.
            if (named[slot - 1]) {
                *error = "address-priority names slot " + std::to_string(slot) + " twice";
                return false;
            }
            named[slot - 1] = true;
            result[slot - 1] = static_cast<uint8_t>(priority);
        }
        any = true;
    }
    // getline yields no empty part after a final comma, so "7:100," gets through the loop and is
    // caught here. An empty text leaves `any` false, which keeps back() from being called on it.
    if (!any || text.back() == ',') {
        *error =
            "address-priority is ranges of slots with a priority each "
            "(1-96:150,97-512:0), not '" +
            text + "'";
        return false;
    }
    *priorities = result;
    return true;
}

std::string AddressPrioritiesText(const dxAddressPriorities& priorities) {
    std::string text;
    // Each turn takes one run of equal priorities: with 150 in slots 1 to 96, first is 0 and last
    // 95, giving "1-96:150", and the next run starts at index 96.
    for (size_t first = 0; first < priorities.size();) {
        size_t last = first;
        while (last + 1 < priorities.size() && priorities[last + 1] == priorities[first]) ++last;
        if (priorities[first] != 0) {
            if (!text.empty()) text += ',';
            text += std::to_string(first + 1);
            if (last != first) text += "-" + std::to_string(last + 1);
            text += ":" + std::to_string(priorities[first]);
        }
        first = last + 1;
    }
    return text.empty() ? "1-512:0" : text;
}
