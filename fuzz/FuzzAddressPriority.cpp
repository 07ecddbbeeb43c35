// address-priority= as a config file gives it: any text parses or is refused
// without harm, and what parses reads back the same from its short form.

#include <cstdlib>
#include <string>

#include "sacn/AddressPriority.h"
#include "sacn/E131Packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    dxAddressPriorities priorities;
    priorities.fill(0xEE);
    std::string error;
    if (!ParseAddressPriorities(text, &priorities, &error)) {
        if (error.empty()) abort();
        for (uint8_t p : priorities) {
            if (p != 0xEE) abort();  // a refused text changes nothing
        }
        return 0;
    }
    for (uint8_t p : priorities) {
        if (p > e131::kMaxPriority) abort();
    }
    const std::string shortForm = AddressPrioritiesText(priorities);
    dxAddressPriorities again;
    if (!ParseAddressPriorities(shortForm, &again, &error) || again != priorities) abort();
    if (AddressPrioritiesText(again) != shortForm) abort();
    return 0;
}
