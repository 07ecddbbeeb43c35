#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

#include "settings/LocalAddresses.h"

int GetLocalIPv4Addresses(uint32_t* addresses, unsigned capacity, uint32_t* netmasks) {
    // The interface list plays the part of the system's address table: every
    // IPv4 address of every interface, in the order the kernel reports them.
    std::vector<uint32_t> table, masks;
    ifaddrs* list = NULL;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs* entry = list; entry != NULL; entry = entry->ifa_next) {
            if (entry->ifa_addr == NULL || entry->ifa_addr->sa_family != AF_INET) continue;
            const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            table.push_back(in->sin_addr.s_addr);
            const sockaddr_in* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
            masks.push_back(mask != NULL ? mask->sin_addr.s_addr : 0);
        }
        freeifaddrs(list);
    }
    return SelectLocalAddresses(table.data(), static_cast<unsigned>(table.size()), addresses,
                                capacity, masks.data(), netmasks);
}
