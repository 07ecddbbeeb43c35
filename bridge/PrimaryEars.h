#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "bridge/BackupRule.h"
#include "bridge/NodesChannel.h"
#include "net/LocalNetworks.h"
#include "net/UdpSocketFactory.h"
#include "sacn/E131Packet.h"

// A backup's ears: what it hears of its primary on the network, handed to
// the decision (dxBackupRule).
//
// - Art-Net: ArtDmx to the backup's Port-Address, as the Art-Net node on
//   port 6454 notes it (dxNodesChannel::LastDmxHeard).
// - sACN: data packets for the backup's universe, on port 5568 and the
//   universe's multicast group, from another source (CID) at our priority
//   or above; one marked Stream_Terminated ends the primary at once, when
//   it comes from a source heard as the primary and no other is heard.
//
// Only another host on one of our networks counts, as for discovery: a
// datagram from outside them, or from this machine, keeps no backup quiet.
class dxPrimaryEars {
  public:
    typedef std::chrono::steady_clock Clock;

    struct Settings {
        Clock::duration timeout = dxBackupRule::kDefaultTimeout;
        bool sacn = false;  // the backup sends sACN: listen for it
        // The backup sends Art-Net to the nodes, and so does its primary: the
        // primary sends here only once it has found this backup as a node.
        bool artnetNodes = false;
        uint8_t priority = e131::kDefaultPriority;
        dxCid cid = {};                   // ours, never the primary's
        uint32_t multicastInterface = 0;  // 0: the system's choice
    };

    // A primary that sends to the nodes finds a new backup with its next
    // poll (every 3 s) and the reply (within a second): at start, the
    // backup waits that much longer before its first time-out.
    static constexpr Clock::duration kDiscoveryGrace = std::chrono::seconds(4);

    // Its sACN port, when it needs one, comes from `sockets`.
    dxPrimaryEars(const Settings& settings, Clock::time_point now, dxUdpSocketFactory& sockets);
    dxPrimaryEars(const dxPrimaryEars&) = delete;
    dxPrimaryEars& operator=(const dxPrimaryEars&) = delete;

    // Reads what arrived, then decides. `sacnUniverse`: the universe to
    // listen for; `nodes` may be null (no Art-Net).
    dxBackupRule::Change Update(Clock::time_point now, bool connected, uint16_t sacnUniverse,
                                const dxNodesChannel* nodes);

    // New settings (a reload): what was heard stays, and so does whether the
    // backup sends. The sACN group is joined again where its interface
    // changed.
    void Reconfigure(const Settings& settings);

    const Settings& GetSettings() const { return m_settings; }
    const dxBackupRule& Decision() const { return m_watch; }
    // sACN: false while port 5568 or the group could not be had.
    bool ListeningToSacn() const { return m_joined != 0; }
    // A backup that sends sACN but cannot listen for it: it cannot tell a
    // silent primary from one it cannot hear, so it stands by.
    bool Deaf() const { return m_settings.sacn && !ListeningToSacn(); }
    // Another host sent sACN with this bridge's own CID in the last 10 s.
    bool CloneHeard(Clock::time_point now) const {
        return m_cloneHeard && now - m_cloneHeardAt < std::chrono::seconds(10);
    }

  private:
    void HearArtnet(const dxNodesChannel& nodes);
    void ListenToSacn(uint16_t universe, Clock::time_point now);
    void JoinAgainNowAndThen(Clock::time_point now);
    void HearSacn(Clock::time_point now, uint16_t universe);
    bool IsOtherHostOfOurNetworks(uint32_t from, Clock::time_point now);
    void HearData(const dxCid& cid, Clock::time_point now);
    void HearEnd(const dxCid& cid, Clock::time_point now);
    void ForgetSilentSources(Clock::time_point now);

    // The sources heard as the primary within the time-out, by CID, with
    // when each was last heard; a few at the most.
    static const size_t kMaxSources = 8;
    std::map<dxCid, Clock::time_point> m_sources;
    bool m_cloneHeard = false;
    Clock::time_point m_cloneHeardAt;

    Settings m_settings;
    dxBackupRule m_watch;
    bool m_artnetHeard = false;
    Clock::time_point m_lastArtnet;
    dxUdpSocketFactory& m_sockets;
    std::unique_ptr<dxUdpSocket> m_sacnPort;  // its group is left as it closes
    uint16_t m_joined = 0;                    // the universe whose group we are in
    Clock::time_point m_joinedAt;
    bool m_triedToListen = false;
    Clock::time_point m_listenTriedAt;
    std::vector<dxIpv4Network> m_networks;
    Clock::time_point m_networksReadAt;
    bool m_networksRead = false;
};
