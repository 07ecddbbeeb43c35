#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
//
// Two backups of one primary (with one time-out) time out at about the same
// moment, and the first to send would silence the other, or each would
// hear the other and both would step back, again and again. Both settle it
// the same way, by address, for Art-Net and sACN alike: a stream that
// begins when the primary has been silent for the time-out, give or take
// a second, from a higher address than ours on that network, is another
// backup taking over. It is not heard as the primary for a few seconds:
// this backup takes over too, the other hears it, the lower, as its
// primary and steps back. So the backup with the lower address sends. A
// primary that comes back in that very second is heard once those seconds
// have passed.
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
    // Another backup taking over: its stream begins this close to the
    // moment the time-out ran out, and is not heard as the primary for this
    // long after it began.
    static constexpr Clock::duration kSameMoment = std::chrono::seconds(1);
    static constexpr Clock::duration kOtherBackupGrace = std::chrono::seconds(3);

    typedef std::function<std::vector<dxIpv4Network>()> NetworksFunction;

    // Its sACN port, when it needs one, comes from `sockets`; this machine's
    // networks from `readNetworks`.
    dxPrimaryEars(const Settings& settings, Clock::time_point now, dxUdpSocketFactory& sockets,
                  NetworksFunction readNetworks = ReadLocalNetworks);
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
    void ReadNetworksNowAndThen(Clock::time_point now);
    bool IsAnotherBackupTakingOver(uint32_t from, Clock::time_point at);
    uint32_t OwnAddressToward(uint32_t host) const;
    void HearData(const dxCid& cid, Clock::time_point now);
    void HearEnd(const dxCid& cid, Clock::time_point now);
    void ForgetSilentSources(Clock::time_point now);

    // The sources heard as the primary within the time-out, by CID, with
    // when each was last heard; a few at the most.
    static const size_t kMaxSources = 8;
    std::map<dxCid, Clock::time_point> m_sources;
    bool m_cloneHeard = false;
    Clock::time_point m_cloneHeardAt;
    // The streams heard lately, by address: when each began, when last
    // heard, and whether it began as another backup taking over.
    struct Stream {
        Clock::time_point began;
        Clock::time_point last;
        bool otherBackup = false;
    };
    std::map<uint32_t, Stream> m_streams;
    Stream& StreamOf(uint32_t from, Clock::time_point at, bool* began);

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
    NetworksFunction m_readNetworks;
    std::vector<dxIpv4Network> m_networks;
    Clock::time_point m_networksReadAt;
    bool m_networksRead = false;
};
