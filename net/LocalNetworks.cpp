/*
 * Lists the machine's IPv4 networks and answers questions about addresses against such a list.
 * ReadLocalNetworks, with one version for Windows and one for other systems, converts to host byte
 * order, which the shifts and masks in the other functions depend on. Those functions read no
 * system state themselves, so their answers are as current as the list passed in.
 */
#include "net/LocalNetworks.h"

#include <algorithm>

#ifdef _WIN32
#include <winsock2.h>
// winsock2.h before the others, which would pull in the older winsock.h.
#include <iphlpapi.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

namespace {

bool IsMulticastOrReserved(uint32_t a) {
    return (a >> 28) >= 0xE;  // 224.0.0.0/4 multicast, 240.0.0.0/4 reserved and 255.255.255.255
}

bool IsThisNetwork(uint32_t a) {
    return (a >> 24) == 0;  // 0.0.0.0/8: "this host on this network", never a peer
}

}  // namespace

bool IsPossibleNodeAddress(uint32_t source, const std::vector<dxIpv4Network>& networks) {
    if (IsThisNetwork(source) || IsMulticastOrReserved(source)) return false;
    for (const dxIpv4Network& n : networks) {
        if (!n.Contains(source)) continue;
        // /31 and /32 networks have no network or broadcast address to avoid.
        const bool tiny = n.netmask >= 0xFFFFFFFEu;
        // On a /32 both addresses equal the one host, so without `tiny` it would be refused. The
        // first network that contains the source decides; later ones are not asked.
        if (!tiny && (source == n.NetworkAddress() || source == n.BroadcastAddress())) return false;
        return true;
    }
    return false;
}

bool IsOwnAddress(uint32_t source, const std::vector<dxIpv4Network>& networks) {
    if ((source >> 24) == 127) return true;
    return std::any_of(networks.begin(), networks.end(),
                       [source](const dxIpv4Network& n) { return n.address == source; });
}

bool IsBroadcastAddress(uint32_t address, const std::vector<dxIpv4Network>& networks) {
    if (address == 0xFFFFFFFFu) return true;
    return std::any_of(networks.begin(), networks.end(), [address](const dxIpv4Network& n) {
        // For a /32 the formula gives the interface's own address; the flag keeps that from
        // passing as a broadcast.
        return n.hasBroadcast && n.BroadcastAddress() == address;
    });
}

std::vector<uint32_t> PollTargets(const std::vector<dxIpv4Network>& networks) {
    std::vector<uint32_t> targets;
    for (const dxIpv4Network& n : networks) {
        if (!n.hasBroadcast) continue;
        const uint32_t b = n.BroadcastAddress();
        if (std::find(targets.begin(), targets.end(), b) == targets.end()) targets.push_back(b);
    }
    if (targets.empty()) targets.push_back(0xFFFFFFFFu);
    return targets;
}

#ifdef _WIN32

std::vector<dxIpv4Network> ReadLocalNetworks() {
    std::vector<dxIpv4Network> networks;
    ULONG size = 0;
    std::vector<unsigned char> buffer;
    // The table may grow between the calls: ask a few times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        buffer.resize(size > 0 ? size : sizeof(MIB_IPADDRTABLE));
        size = static_cast<ULONG>(buffer.size());
        const DWORD result =
            GetIpAddrTable(reinterpret_cast<PMIB_IPADDRTABLE>(buffer.data()), &size, FALSE);
        if (result == NO_ERROR) break;
        if (result != ERROR_INSUFFICIENT_BUFFER) return networks;
        // Still too small at the last try: the buffer holds no complete table to read below, so
        // the list stays empty.
        if (attempt == 4) return networks;
    }
    const MIB_IPADDRTABLE* table = reinterpret_cast<const MIB_IPADDRTABLE*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPADDRROW& row = table->table[i];
        dxIpv4Network n;
        n.address = ntohl(row.dwAddr);
        n.netmask = ntohl(row.dwMask);
        if (n.address == 0) continue;
        // Worked out from address and mask: 0xFFFFFF00 (/24) has a broadcast, while /31, /32 and
        // loopback do not.
        n.hasBroadcast = (n.address >> 24) != 127 && n.netmask < 0xFFFFFFFEu;
        networks.push_back(n);
    }
    return networks;
}

#else

std::vector<dxIpv4Network> ReadLocalNetworks() {
    std::vector<dxIpv4Network> networks;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return networks;
    for (const ifaddrs* e = list; e != nullptr; e = e->ifa_next) {
        if (e->ifa_addr == nullptr || e->ifa_addr->sa_family != AF_INET) continue;
        if (!(e->ifa_flags & IFF_UP) || e->ifa_netmask == nullptr) continue;
        dxIpv4Network n;
        n.address = ntohl(reinterpret_cast<const sockaddr_in*>(e->ifa_addr)->sin_addr.s_addr);
        n.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(e->ifa_netmask)->sin_addr.s_addr);
        // On Linux ifa_broadaddr shares its storage with the peer address of a point-to-point
        // link, so a non-null pointer alone proves nothing; the flag has to be set too.
        n.hasBroadcast = (e->ifa_flags & IFF_BROADCAST) && e->ifa_broadaddr != nullptr;
        networks.push_back(n);
    }
    freeifaddrs(list);
    return networks;
}

#endif
