#pragma once

#include <string>

// Two hosts for network tests: two network namespaces of the test's own,
// joined by a veth pair, with loopback up in both. Needs root. Everything is
// removed again on destruction (processes left in a namespace die with it
// only once they end: stop them first).
class TwoHosts {
  public:
    // `bridgeAddress` and `peerAddress` with their prefix, "10.77.0.1/24".
    TwoHosts(const std::string& bridgeAddress, const std::string& peerAddress);
    ~TwoHosts();
    TwoHosts(const TwoHosts&) = delete;
    TwoHosts& operator=(const TwoHosts&) = delete;

    // Whether every step of the set-up worked.
    bool Ok() const { return m_ok; }
    const std::string& BridgeNs() const { return m_bridgeNs; }
    const std::string& PeerNs() const { return m_peerNs; }
    const std::string& BridgeLink() const { return m_bridgeLink; }
    const std::string& PeerLink() const { return m_peerLink; }
    // The bridge side's MAC address, "aa:bb:...".
    std::string BridgeMac() const;

    // Runs a shell command line in one of the namespaces; true on status 0.
    bool InBridgeNs(const std::string& command) const;
    bool InPeerNs(const std::string& command) const;

    // Whether this process may make namespaces (root, iproute2, python3).
    static bool Possible();

  private:
    bool m_ok = false;
    std::string m_bridgeNs, m_peerNs, m_bridgeLink, m_peerLink;
};

// Runs a shell command line, quietly; true on status 0.
bool Shell(const std::string& command);
