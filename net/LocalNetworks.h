#pragma once

#include <cstdint>
#include <vector>

// One IPv4 network this machine is attached to. Addresses in host byte order.
struct dxIpv4Network {
    uint32_t address = 0;  // ours on it
    uint32_t netmask = 0;
    bool hasBroadcast =
        false;  // a network with a directed broadcast (not loopback, not point-to-point)

    uint32_t NetworkAddress() const { return address & netmask; }
    uint32_t BroadcastAddress() const { return address | ~netmask; }
    bool Contains(uint32_t host) const { return (host & netmask) == NetworkAddress(); }
};

// The IPv4 networks of the interfaces that are up, loopback included.
std::vector<dxIpv4Network> ReadLocalNetworks();

// Whether a datagram from `source` can have come from an Art-Net node we may
// talk to: a unicast address inside one of `networks`, and neither that
// network's own address nor its broadcast address. Anything else (0.0.0.0,
// broadcast, multicast, class E, off-link) is somebody's forgery or
// somebody's mistake; answering it or sending DMX to it would reach hosts
// that never asked.
bool IsPossibleNodeAddress(uint32_t source, const std::vector<dxIpv4Network>& networks);

// Whether `source` is this machine itself: one of its addresses on
// `networks`, or loopback.
bool IsOwnAddress(uint32_t source, const std::vector<dxIpv4Network>& networks);

// Whether `address` is the limited broadcast or the directed broadcast of
// one of `networks`.
bool IsBroadcastAddress(uint32_t address, const std::vector<dxIpv4Network>& networks);

// Where our polls go: the directed broadcast of every network that has one,
// each once. Art-Net 4 asks for directed broadcasts rather than the limited
// one, so that every node hears a poll once; only with no such network (a
// machine on loopback alone) does the poll go to 255.255.255.255.
std::vector<uint32_t> PollTargets(const std::vector<dxIpv4Network>& networks);
