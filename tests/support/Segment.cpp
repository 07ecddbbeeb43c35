/*
 * Builds the segment with ip commands: first the switch's namespace and bridge, then a namespace
 * and a link for each host. The first step that fails ends the work and leaves Ok false. Link is
 * shared by the constructor and Replug, so a replugged host gets the same set-up as a new one.
 */
#include "tests/support/Segment.h"

#include <unistd.h>

#include <atomic>

#include "tests/support/TwoHosts.h"

Segment::Segment(const std::vector<std::string>& addresses) {
    // Names unique to this process and this segment.
    static std::atomic<int> segments{0};
    // The process id is cut to five digits because Linux allows 15 characters in a link name:
    // "vdxp0-99999-0" takes 13.
    const std::string id = std::to_string(getpid() % 100000) + "-" + std::to_string(segments++);
    m_switch = "vdx-lan-" + id;
    m_ok = Shell("ip netns add " + m_switch) &&
           Shell("ip -n " + m_switch + " link add lan type bridge mcast_snooping 0") &&
           Shell("ip -n " + m_switch + " link set lan up");
    m_addresses = addresses;
    for (size_t i = 0; i < addresses.size() && m_ok; ++i) {
        const std::string ns = "vdx-h" + std::to_string(i) + "-" + id;
        // Stored before anything is made, as Link looks the names up by index and the destructor
        // must also remove a half-made host.
        m_hosts.push_back(ns);
        m_ports.push_back("vdxp" + std::to_string(i) + "-" + id);
        m_ok = Shell("ip netns add " + ns) && Shell("ip -n " + ns + " link set lo up") && Link(i);
    }
}

bool Segment::Link(size_t i) {
    const std::string& ns = m_hosts[i];
    const std::string& port = m_ports[i];
    // The host's end is created as eth0 directly in its namespace, so it cannot clash with an eth0
    // outside. The multicast route comes last because it needs the link up.
    return Shell("ip link add " + port + " type veth peer name eth0 netns " + ns) &&
           Shell("ip link set " + port + " netns " + m_switch) &&
           Shell("ip -n " + m_switch + " link set " + port + " master lan up") &&
           Shell("ip -n " + ns + " addr add " + m_addresses[i] + " brd + dev eth0") &&
           Shell("ip -n " + ns + " link set eth0 up") &&
           Shell("ip -n " + ns + " route add 224.0.0.0/4 dev eth0");
}

bool Segment::Replug(size_t i) {
    // Deleting one end of a veth pair removes the other as well, which frees the port name for
    // Link to use again.
    return Shell("ip -n " + m_hosts.at(i) + " link del eth0") && Link(i);
}

Segment::~Segment() {
    for (const std::string& ns : m_hosts) Shell("ip netns del " + ns);
    Shell("ip netns del " + m_switch);
}

bool Segment::In(size_t i, const std::string& command) const {
    // The command is wrapped in single quotes, so it must not contain any itself.
    return Shell("ip netns exec " + m_hosts.at(i) + " sh -c '" + command + "'");
}
