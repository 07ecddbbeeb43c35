/*
 * Sets up two namespaces joined by a veth pair with a chain of ip commands, each run only if those
 * before it worked. Names are kept from the start, so the destructor can clean up after a set-up
 * that stopped halfway. Shell, used here for each step, reduces a command to success or failure.
 */
#include "tests/support/TwoHosts.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>

#include "tests/support/ChildProcess.h"

bool Shell(const std::string& command) {
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool TwoHosts::Possible() {
    return geteuid() == 0 && Shell("command -v ip") && Shell("test -x /usr/bin/python3");
}

TwoHosts::TwoHosts(const std::string& bridgeAddress, const std::string& peerAddress) {
    // Names unique to this process and this pair, so that tests running at
    // the same time never meet.
    static std::atomic<int> pairs{0};
    // The counter separates pairs within a process, the id separates processes. Five digits keep
    // names like "vdxa99999-0" within Linux's 15 characters for a link.
    const std::string id = std::to_string(getpid() % 100000) + "-" + std::to_string(pairs++);
    m_bridgeNs = "vdx-bridge-" + id;
    m_peerNs = "vdx-peer-" + id;
    m_bridgeLink = "vdxa" + id;
    m_peerLink = "vdxb" + id;
    // Both ends start out in the caller's namespace, which is why they need unique names. They are
    // moved before they get addresses, because a link loses its addresses when it changes
    // namespace.
    m_ok = Shell("ip netns add " + m_bridgeNs) && Shell("ip netns add " + m_peerNs) &&
           Shell("ip link add " + m_bridgeLink + " type veth peer name " + m_peerLink) &&
           Shell("ip link set " + m_bridgeLink + " netns " + m_bridgeNs) &&
           Shell("ip link set " + m_peerLink + " netns " + m_peerNs) &&
           Shell("ip -n " + m_bridgeNs + " addr add " + bridgeAddress + " brd + dev " +
                 m_bridgeLink) &&
           Shell("ip -n " + m_peerNs + " addr add " + peerAddress + " brd + dev " + m_peerLink) &&
           Shell("ip -n " + m_bridgeNs + " link set lo up") &&
           Shell("ip -n " + m_peerNs + " link set lo up") &&
           Shell("ip -n " + m_bridgeNs + " link set " + m_bridgeLink + " up") &&
           Shell("ip -n " + m_peerNs + " link set " + m_peerLink + " up");
}

TwoHosts::~TwoHosts() {
    // A veth end goes with its namespace and takes its partner along, so the links need no removal
    // of their own.
    Shell("ip netns del " + m_bridgeNs);
    Shell("ip netns del " + m_peerNs);
}

std::string TwoHosts::BridgeMac() const {
    // Read through ip netns exec because that mounts a /sys showing the namespace's links; the
    // caller's /sys does not list this one.
    std::string mac = RunCommand(
        {"ip", "netns", "exec", m_bridgeNs, "cat", "/sys/class/net/" + m_bridgeLink + "/address"},
        {});
    while (!mac.empty() && mac.back() == '\n') mac.pop_back();
    return mac;
}

bool TwoHosts::InBridgeNs(const std::string& command) const {
    // The single quotes around the command mean that it cannot contain one.
    return Shell("ip netns exec " + m_bridgeNs + " sh -c '" + command + "'");
}

bool TwoHosts::InPeerNs(const std::string& command) const {
    return Shell("ip netns exec " + m_peerNs + " sh -c '" + command + "'");
}
