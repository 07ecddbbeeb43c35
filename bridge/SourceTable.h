#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sacn/AddressPriority.h"
#include "sacn/E131Packet.h"

// One other source of an interface's universe, as heard on this machine.
struct dxHeardSource {
    typedef std::chrono::steady_clock Clock;
    enum class Protocol { Artnet, Sacn };

    Protocol protocol = Protocol::Sacn;
    uint32_t address = 0;
    dxCid cid = {};        // sACN
    std::string name;      // sACN's source name, Art-Net's short name
    uint8_t priority = 0;  // sACN's universe priority; 0 for Art-Net
    // The slots it claims by per-address priority (0xDD), while it sends
    // them; otherwise every slot at its universe priority.
    bool hasSlots = false;
    dxAddressPriorities slots = {};
    // Its data reaches us; otherwise only its discovery (E1.31 universe
    // discovery, or an Art-Net input gateway's ArtPollReply) names the
    // universe, and its data goes elsewhere.
    bool sendsData = false;
    // Heard beginning to send about when a backup's time-out ran out, from
    // a higher address: another backup taking over.
    bool otherBackup = false;
    Clock::time_point lastHeard;  // anything of it

    // Whether it is the source of `protocol` heard from `from` (with `cid`,
    // for sACN): sACN's sources are their CIDs, wherever they send from;
    // Art-Net's are their addresses.
    bool Is(Protocol p, uint32_t from, const dxCid* withCid) const {
        if (protocol != p) return false;
        return p == Protocol::Sacn && withCid != nullptr ? cid == *withCid : address == from;
    }
    bool SameAs(const dxHeardSource& o) const { return Is(o.protocol, o.address, &o.cid); }

    // Its priority for one slot (0-based) as a receiver sees it.
    uint8_t SlotPriority(size_t slot) const { return hasSlots ? slots[slot] : priority; }
};

// The other sources of one universe, from what reaches this machine: sACN
// data and universe discovery, Art-Net's ArtDmx and input gateways' poll
// replies. Entries leave when a receiver would let go of them: sACN data
// after E1.31's source-loss time, ArtDmx after Art-Net's merge time-out, a
// source known from discovery alone after its discovery interval, and an
// sACN stream at once when it is marked terminated. Bounded: a flood of
// senders takes no more than kMaxSources entries. No sockets, no clock of
// its own: the ears tell it what they read, and when.
class dxSourceTable {
  public:
    typedef dxHeardSource::Clock Clock;

    static constexpr Clock::duration kSacnLoss = std::chrono::milliseconds(2500);
    static constexpr Clock::duration kArtnetLoss = std::chrono::seconds(10);
    // E1.31 sends its discovery every 10 s; a little slack for a late one.
    static constexpr Clock::duration kDiscoveryLoss = std::chrono::milliseconds(12500);
    // Art-Net's controllers poll every 2.5-3 s; three polls unanswered.
    static constexpr Clock::duration kPollReplyLoss = std::chrono::seconds(10);
    static const size_t kMaxSources = 32;

    // Names come as they arrived off the network, and are made safe to show
    // here (printable ASCII).
    //
    // sACN levels (start code 0) on the universe; `terminated`: the source
    // ended its stream, and leaves at once.
    void HearSacnData(uint32_t from, const dxCid& cid, const std::string& name, uint8_t priority,
                      bool terminated, Clock::time_point now);
    // sACN per-address priorities (start code 0xDD) on the universe.
    void HearSacnSlots(uint32_t from, const dxCid& cid, const dxAddressPriorities& slots,
                       Clock::time_point now);
    // E1.31 universe discovery that lists the universe.
    void HearSacnDiscovery(uint32_t from, const dxCid& cid, const std::string& name,
                           Clock::time_point now);
    // ArtDmx to the universe's Port-Address.
    void HearArtDmx(uint32_t from, Clock::time_point now);
    // An input gateway whose input port sends the universe's Port-Address.
    void HearArtnetInput(uint32_t from, const std::string& shortName, Clock::time_point now);
    // The stream from `from` is another backup taking over.
    void MarkOtherBackup(dxHeardSource::Protocol protocol, uint32_t from, bool otherBackup);

    // Lets go of the sources a receiver would have let go of by now.
    void Forget(Clock::time_point now);
    // Everything, for a universe that changed.
    void Clear() { m_entries.clear(); }

    std::vector<dxHeardSource> Sources() const;
    const dxHeardSource* Find(dxHeardSource::Protocol protocol, uint32_t from,
                              const dxCid* cid = nullptr) const;
    // Counts every change of an entry's kind, name, priority or slots, and
    // every arrival and departure: views compare it with the last one seen.
    uint64_t Version() const { return m_version; }
    uint64_t Refused() const { return m_refused; }

  private:
    struct Entry {
        dxHeardSource source;
        Clock::time_point lastData;
        Clock::time_point lastSlots;
        Clock::time_point lastAnnounce;  // discovery or poll reply
        bool announced = false;
        std::string rawName;  // as it came, before it was made safe to show
    };
    Entry* FindOrAdd(dxHeardSource::Protocol protocol, uint32_t from, const dxCid& cid,
                     Clock::time_point now);
    bool StillHeard(Entry& e, Clock::time_point now);
    void SetName(Entry& e, const std::string& name);

    std::vector<Entry> m_entries;
    uint64_t m_version = 0;
    uint64_t m_refused = 0;
};
