#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "bridge/BackupRule.h"
#include "bridge/NodesChannel.h"
#include "bridge/SourceTable.h"
#include "bridge/SourceVerdict.h"
#include "net/LocalNetworks.h"
#include "net/UdpSocketFactory.h"
#include "sacn/E131Packet.h"

// An interface's ears on its universe: who else sends it (dxSourceTable),
// and for a backup, what it hears of its primary, handed to the decision
// (dxBackupRule).
//
// - Art-Net: ArtDmx to the Port-Address and input gateways' poll replies,
//   as the Art-Net node on port 6454 notes them (dxNodesChannel::Senders).
// - sACN: data and per-address priorities for the universe, on its
//   multicast group, and E1.31 universe discovery. A backup listens on port
//   5568 itself (shared with the bridge's other inputs), so that unicast to
//   this machine reaches it too; any other interface binds to the groups
//   alone, so that it takes no unicast from another program on this machine.
//
// Only another host on one of our networks counts, as for discovery: a
// datagram from outside them, or from this machine, is in no table and
// keeps no backup quiet.
//
// A backup's primary is the host named by primary=, or without one, any
// source whose priority covers every slot the backup claims (dxOwnClaim).
// One of its streams marked Stream_Terminated ends the primary at once,
// when no other primary is heard.
//
// Two backups of one primary (with one time-out) time out at about the same
// moment, and the first to send would silence the other, or each would
// hear the other and both would step back, again and again. Both settle it
// the same way, by address, for Art-Net and sACN alike: a stream that
// begins within a second of the moment this backup's primary went silent
// (its time-out ran out, or it ended its stream), from a higher address
// than ours on that network, is another backup taking over. It is not
// heard as the primary for a few seconds: this backup takes over too, the
// other hears it, the lower, as its primary and steps back. So the backup
// with the lower address sends. A primary that comes back in that very
// second is heard once those seconds have passed. Until a primary has been
// heard (at start), every stream that covers our slots is the primary: a
// backup started beside a live primary never takes it for another backup.
class dxUniverseEars {
  public:
    typedef std::chrono::steady_clock Clock;

    struct Settings {
        Clock::duration timeout = dxBackupRule::kDefaultTimeout;
        bool sacn = false;  // the interface sends sACN: listen for it
        // The interface sends Art-Net to the nodes (a backup: and so does
        // its primary, which sends here only once it has found this backup
        // as a node).
        bool artnetNodes = false;
        dxOwnClaim claim;                 // what we send; whether we are a backup, of whom
        uint32_t multicastInterface = 0;  // 0: the system's choice
    };

    // A primary that sends to the nodes finds a new backup with its next
    // poll (every 3 s) and the reply (within a second): at start, the
    // backup waits that much longer before its first time-out.
    static constexpr Clock::duration kDiscoveryGrace = std::chrono::seconds(4);
    // Another backup taking over: its stream begins this close to the
    // moment the primary went silent, and is not heard as the primary for
    // this long after it began.
    static constexpr Clock::duration kSameMoment = std::chrono::seconds(1);
    static constexpr Clock::duration kOtherBackupGrace = std::chrono::seconds(3);

    typedef std::function<std::vector<dxIpv4Network>()> NetworksFunction;

    // Its sACN sockets come from `sockets`; this machine's networks from
    // `readNetworks`.
    dxUniverseEars(const Settings& settings, Clock::time_point now, dxUdpSocketFactory& sockets,
                   NetworksFunction readNetworks = ReadLocalNetworks);
    dxUniverseEars(const dxUniverseEars&) = delete;
    dxUniverseEars& operator=(const dxUniverseEars&) = delete;

    // Reads what arrived, then decides. `sacnUniverse`: the universe to
    // listen for; `nodes` may be null (no Art-Net node). A bridge that is
    // no backup only listens: None.
    dxBackupRule::Change Update(Clock::time_point now, bool connected, uint16_t sacnUniverse,
                                const dxNodesChannel* nodes);

    // New settings (a reload): what was heard stays, and so does whether the
    // backup sends. The sACN groups are joined again where their interface
    // or the way of listening changed.
    void Reconfigure(const Settings& settings);

    const Settings& GetSettings() const { return m_settings; }
    const dxBackupRule& Decision() const { return m_watch; }
    const dxSourceTable& Table() const { return m_table; }
    // Every other source with what it is to this interface.
    std::vector<dxSourceReport> Report() const;

    // sACN: false while port 5568 or the group could not be had.
    bool ListeningToSacn() const { return m_joined != 0; }
    // An interface that is no backup and sends sACN, whose ears could not be
    // had (another program holds port 5568 without sharing it): the other
    // sources of its universe are not known.
    bool SourcesUnheard() const {
        return !m_settings.claim.backup && m_settings.sacn && m_triedToListen && m_joined == 0;
    }
    // A backup that sends sACN but cannot listen for it: it cannot tell a
    // silent primary from one it cannot hear, so it stands by.
    bool Deaf() const { return m_settings.claim.backup && m_settings.sacn && !ListeningToSacn(); }
    // Another host sent sACN with this bridge's own CID in the last 10 s.
    bool CloneHeard(Clock::time_point now) const {
        return m_cloneHeard && now - m_cloneHeardAt < std::chrono::seconds(10);
    }

  private:
    // How a stream began, as far as two backups go.
    enum class StreamKind { Ordinary, HigherBackup, LowerBackup };
    struct Stream {
        Clock::time_point began;
        Clock::time_point last;
        StreamKind kind = StreamKind::Ordinary;
    };

    void HearArtnet(const dxNodesChannel& nodes);
    void ListenToSacn(uint16_t universe, Clock::time_point now);
    void JoinAgainNowAndThen(Clock::time_point now);
    void HearSacn(dxUdpSocket& port, Clock::time_point now, uint16_t universe);
    void HearSacnDatagram(const uint8_t* data, size_t size, uint32_t from, uint16_t universe,
                          Clock::time_point now);
    void HearDiscovery(const uint8_t* data, size_t size, uint32_t from, uint16_t universe,
                       Clock::time_point now);
    bool IsOtherHostOfOurNetworks(uint32_t from, Clock::time_point now);
    void ReadNetworksNowAndThen(Clock::time_point now);
    bool HeardAsPrimary(const dxHeardSource& source, Clock::time_point at);
    StreamKind KindOfNewStream(uint32_t from, Clock::time_point at);
    Stream& StreamOf(uint32_t from, Clock::time_point at);
    uint32_t OwnAddressToward(uint32_t host) const;
    void HearData(const dxCid& cid, Clock::time_point now);
    void HearEnd(const dxCid& cid, Clock::time_point now);
    void ForgetSilentSources(Clock::time_point now);
    void CloseSacn();

    Settings m_settings;
    dxBackupRule m_watch;
    dxSourceTable m_table;
    uint16_t m_tableUniverse = 0;  // whose sources the table holds
    // The sACN sources heard as the primary within the time-out, by CID,
    // with when each was last heard; a few at the most.
    static const size_t kMaxPrimaries = 8;
    std::map<dxCid, Clock::time_point> m_primaries;
    bool m_cloneHeard = false;
    Clock::time_point m_cloneHeardAt;
    // The streams heard lately, by address: when each began, when last
    // heard, and how.
    std::map<uint32_t, Stream> m_streams;
    // Art-Net: each sender's last ArtDmx already heard.
    std::map<uint32_t, Clock::time_point> m_artnetSeen;

    dxUdpSocketFactory& m_sockets;
    // The universe's port (a backup's: port 5568 itself; else its group
    // alone) and the discovery group's; each leaves its group as it closes.
    std::unique_ptr<dxUdpSocket> m_sacnPort;
    std::unique_ptr<dxUdpSocket> m_discoveryPort;
    // Datagrams are read several at a time, each into a buffer of its own,
    // as large as the largest sACN packet (a discovery page of 512
    // universes: 1144 bytes).
    static const size_t kBatch = 32;
    static const size_t kDatagramCapacity = 1144;
    std::vector<uint8_t> m_buffers;
    uint16_t m_joined = 0;  // the universe whose group we are in
    Clock::time_point m_joinedAt;
    bool m_triedToListen = false;
    Clock::time_point m_listenTriedAt;
    NetworksFunction m_readNetworks;
    std::vector<dxIpv4Network> m_networks;
    Clock::time_point m_networksReadAt;
    bool m_networksRead = false;
};
