// The local address table and the destination text: any table gives a list
// that starts with the two fixed entries and has one broadcast entry at most
// per address; any text either is a dotted quad that prints back the same
// way, or is not one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wx/arrstr.h>

#include "net/Ipv4Text.h"
#include "settings/LocalAddresses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned capacity = data[0] % 16;
    std::vector<uint32_t> table((size - 1) / 4);
    if (!table.empty()) std::memcpy(table.data(), data + 1, table.size() * 4);
    std::vector<uint32_t> addresses(capacity + 1, 0xDEADBEEF);
    const int count = SelectLocalAddresses(table.data(), static_cast<unsigned>(table.size()),
                                           addresses.data(), capacity);
    if (count < 0 || static_cast<unsigned>(count) > capacity) abort();
    if (addresses[capacity] != 0xDEADBEEF) abort();  // nothing written past the capacity
    wxArrayString choices;
    AppendAddressChoices(&choices, addresses.data(), count);
    if (choices.size() < 2 || choices.size() > 2 + static_cast<size_t>(count)) abort();

    const std::string text(reinterpret_cast<const char*>(data), size);
    uint32_t address = 0;
    if (ParseDottedQuad(text, &address)) {
        uint32_t again = 0;
        if (!ParseDottedQuad(DottedQuad(address), &again) || again != address) abort();
    }
    return 0;
}
