#include "net/Routes.h"

#include <fstream>
#include <sstream>

namespace {

const unsigned long kRouteUp = 0x1;  // RTF_UP

// /proc/net/route prints an address as the kernel holds it (network byte
// order) read as a number: on a little-endian machine 10.1.0.0 is
// "0000010A". Read back into a number, its bytes in memory are the
// address's bytes in order, on any machine.
uint32_t FromRouteHex(const std::string& text) {
    const uint32_t raw = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&raw);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | static_cast<uint32_t>(b[3]);
}

}  // namespace

bool HasRouteTo(uint32_t address, const std::string& procNetRoute) {
    std::istringstream table(procNetRoute);
    std::string line;
    std::getline(table, line);  // the heading
    // "Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT"
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refs >> use >> metric >>
              mask)) {
            continue;
        }
        try {
            if ((std::stoul(flags, nullptr, 16) & kRouteUp) == 0) continue;
            const uint32_t net = FromRouteHex(destination), netmask = FromRouteHex(mask);
            if ((address & netmask) == (net & netmask)) return true;
        } catch (...) {
            continue;
        }
    }
    return false;
}

bool HasRouteTo(uint32_t address) {
#ifdef __linux__
    std::ifstream file("/proc/net/route");
    if (!file) return true;
    std::stringstream table;
    table << file.rdbuf();
    return HasRouteTo(address, table.str());
#else
    (void)address;
    return true;
#endif
}
