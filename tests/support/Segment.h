#pragma once

#include <string>
#include <vector>

// Several hosts on one Ethernet segment, for network tests: a network
// namespace each, all joined by a software switch (a Linux bridge without
// multicast snooping, so that every host sees every multicast, as on a small
// venue switch) in a namespace of its own. Each host has loopback, its link
// `eth0` with the address given ("10.80.0.1/24"), and multicast routed out
// of it. Needs root; everything goes on destruction.
class Segment {
  public:
    explicit Segment(const std::vector<std::string>& addresses);
    ~Segment();
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    bool Ok() const { return m_ok; }
    // Host `i`'s namespace, for "ip netns exec".
    const std::string& Ns(size_t i) const { return m_hosts.at(i); }
    // Runs a shell command line in host `i`'s namespace; true on status 0.
    bool In(size_t i, const std::string& command) const;
    // Host `i`'s link taken away and made again with the same address, as a
    // USB network adapter replugged or a VLAN made again.
    bool Replug(size_t i);

  private:
    bool m_ok = false;
    std::string m_switch;
    std::vector<std::string> m_hosts;
    std::vector<std::string> m_addresses, m_ports;
    bool Link(size_t i);
};
