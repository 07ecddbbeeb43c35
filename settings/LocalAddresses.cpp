/*
 * Picks out this machine's usable IPv4 addresses and builds the list of destinations to offer. The
 * address and mask arrays hold network byte order; AppendAddressChoices converts each entry with
 * ntohl before the broadcast arithmetic and the formatting, which work in host order.
 */
#include "settings/LocalAddresses.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

namespace {

const uint32_t kLocalHost = 0x7F000001;  // 127.0.0.1, host byte order

}  // namespace

int SelectLocalAddresses(const uint32_t* table, unsigned tableCount, uint32_t* addresses,
                         unsigned capacity, const uint32_t* tableMasks, uint32_t* netmasks) {
    for (unsigned i = 0; i < capacity; ++i) addresses[i] = 0;
    if (netmasks != nullptr) {
        for (unsigned i = 0; i < capacity; ++i) netmasks[i] = 0;
    }

    const unsigned examined = tableCount < capacity ? tableCount : capacity;
    int count = 0;
    for (unsigned row = 0; row < examined; ++row) {
        if (ntohl(table[row]) == kLocalHost) continue;
        // Written before count moves on, so mask and address share an index. Without tableMasks
        // the masks stay 0, which DirectedBroadcast takes as unknown.
        if (netmasks != nullptr && tableMasks != nullptr) netmasks[count] = tableMasks[row];
        addresses[count++] = table[row];
    }
    return count;
}

wxString FormatIPv4(uint32_t address) {
    return wxString::Format("%d.%d.%d.%d", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                            (address >> 8) & 0xFF, address & 0xFF);
}

bool ClassfulBroadcast(uint32_t address, uint32_t* broadcast) {
    const uint32_t firstOctet = address >> 24;
    if (firstOctet <= 126) {
        *broadcast = address | 0x00FFFFFF;
    } else if (firstOctet == 127 || firstOctet >= 224) {
        return false;
    } else if (firstOctet <= 191) {
        *broadcast = address | 0x0000FFFF;
    } else {
        *broadcast = address | 0x000000FF;
    }
    return true;
}

bool DirectedBroadcast(uint32_t address, uint32_t netmask, uint32_t* broadcast) {
    if (netmask == 0) return ClassfulBroadcast(address, broadcast);
    const uint32_t firstOctet = address >> 24;
    if (firstOctet == 127 || firstOctet >= 224 || (~netmask & 0xFFFFFFFEu) == 0) return false;
    *broadcast = address | ~netmask;
    return true;
}

void AppendAddressChoices(wxArrayString* choices, const uint32_t* addresses, int count,
                          const uint32_t* netmasks) {
    choices->Add("127.0.0.1");
    choices->Add("255.255.255.255");
    for (int i = 0; i < count; ++i) {
        uint32_t broadcast;
        const uint32_t netmask = netmasks != nullptr ? ntohl(netmasks[i]) : 0;
        // An address without a broadcast address adds no choice.
        if (DirectedBroadcast(ntohl(addresses[i]), netmask, &broadcast)) {
            choices->Add(FormatIPv4(broadcast));
        }
    }
}
