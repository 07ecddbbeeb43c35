#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A receiver of our own, written from the standards, that holds data until
// a sync says to show it:
// - E1.31-2018 section 11: a data packet whose Synchronization Address is 0
//   is shown at once, and so is one whose sync universe has had no sync
//   packet yet; once one has come, data naming it is held until the next.
//   A sync universe silent for the network data loss time (2.5 s) is lost:
//   data with Force_Synchronization is then shown at once, data without it
//   stays held (the look freezes).
// - Art-Net 4: ArtDmx is shown at once until an ArtSync comes; from then on
//   it is held until the next ArtSync, and 4 s without one returns to
//   showing it at once.
// - Per-address priority (START code 0xDD): each slot is taken from the
//   source with the highest priority for it (a source without 0xDD has its
//   packets' priority on every slot, a slot at 0 is "not mine"), the
//   highest level among equals.
// Fed with each datagram and the time it came, in seconds.
class SyncReceiver {
  public:
    typedef std::array<uint8_t, 512> Levels;

    // One moment the output of a universe was shown anew.
    struct Shown {
        double at;
        bool artnet;        // Art-Net's Port-Address, or sACN's universe
        uint16_t universe;  // sACN: the universe; Art-Net: the Port-Address
        Levels levels;
        bool bySync;  // released by a sync, not shown on arrival
    };

    void Feed(double at, const uint8_t* bytes, size_t size);

    const std::vector<Shown>& AllShown() const { return m_shown; }
    size_t Syncs() const { return m_syncs; }
    size_t ArtSyncs() const { return m_artsyncs; }
    // Whether data naming `syncUniverse` is held now (a sync has come and
    // the universe is not lost at `at`).
    bool Holding(uint16_t syncUniverse, double at) const;
    // A universe's levels merged by priority across its sources at `at`
    // (sources silent for 2.5 s are gone).
    Levels Merged(uint16_t universe, double at) const;

  private:
    struct Source {
        double lastSeen = -1;
        uint8_t priority = 0;
        Levels levels = {};
        bool hasAddressPriorities = false;
        Levels addressPriorities = {};
    };
    struct Held {
        uint16_t universe;
        Levels levels;
    };

    void FeedE131Data(double at, const uint8_t* b);
    void FeedE131Sync(double at, const uint8_t* b);
    void FeedArtDmx(double at, const uint8_t* b, size_t size);
    void FeedArtSync(double at);
    void Show(double at, bool artnet, uint16_t universe, const Levels& levels, bool bySync);

    std::vector<Shown> m_shown;
    size_t m_syncs = 0, m_artsyncs = 0;
    std::map<uint16_t, double> m_lastSync;                      // per sync universe
    std::map<uint16_t, std::map<uint16_t, Levels>> m_heldSacn;  // sync universe: universe: levels
    std::map<std::pair<uint16_t, std::string>, Source> m_sources;  // universe, CID
    double m_lastArtSync = -1;
    std::map<uint16_t, Levels> m_heldArtnet;
};
