/*
 * Keeps the list of other senders of one universe, fed by the Hear calls and pruned by Forget.
 * Most Hear calls go through FindOrAdd, which finds or makes the entry, and then stamp the part of
 * it they heard: data, slots or announcement. Forget lapses those parts separately against the
 * caller's clock. Changes that a view can show raise m_version, so views can poll one number.
 * Nothing here locks, so callers on several threads must serialise their calls.
 */
#include "bridge/SourceTable.h"

#include <algorithm>

#include "net/SafeText.h"

// Before C++17 a static constexpr member still needs this definition outside the class once it is
// bound to a reference.
constexpr dxSourceTable::Clock::duration dxSourceTable::kSacnLoss;
constexpr dxSourceTable::Clock::duration dxSourceTable::kArtnetLoss;
constexpr dxSourceTable::Clock::duration dxSourceTable::kDiscoveryLoss;
constexpr dxSourceTable::Clock::duration dxSourceTable::kPollReplyLoss;
const size_t dxSourceTable::kMaxSources;

// The pointer returned points into m_entries, so it holds only until the next addition or removal.
// It is null when the table is full, and each caller must check it.
dxSourceTable::Entry* dxSourceTable::FindOrAdd(dxHeardSource::Protocol protocol, uint32_t from,
                                               const dxCid& cid, Clock::time_point now) {
    for (Entry& e : m_entries) {
        if (!e.source.Is(protocol, from, &cid)) continue;
        // Only an sACN source can get here with another address, as it is matched by CID; an
        // Art-Net match already implies the same address.
        if (e.source.address != from) {
            e.source.address = from;
            ++m_version;
        }
        e.source.lastHeard = now;
        return &e;
    }
    // Tested only after the search failed, so known sources are still refreshed while the table is
    // full. With 32 entries, each packet from a 33rd sender adds one to m_refused, which thus
    // counts refusals rather than senders.
    if (m_entries.size() >= kMaxSources) {
        ++m_refused;
        return nullptr;
    }
    Entry e;
    e.source.protocol = protocol;
    e.source.address = from;
    e.source.cid = cid;
    e.source.lastHeard = now;
    m_entries.push_back(e);
    ++m_version;
    return &m_entries.back();
}

// Most packets carry the name they carried before: compared as it came,
// made safe only when it changed.
void dxSourceTable::SetName(Entry& e, const std::string& name) {
    if (name == e.rawName && !e.source.name.empty()) return;
    e.rawName = name;
    const std::string shown = PrintableAscii(name, e131::kSourceNameSize - 1);
    // Two different raw names can clean to the same text; then nothing visible changed and the
    // version stays.
    if (shown == e.source.name) return;
    e.source.name = shown;
    ++m_version;
}

void dxSourceTable::HearSacnData(uint32_t from, const dxCid& cid, const std::string& name,
                                 uint8_t priority, bool terminated, Clock::time_point now) {
    // Handled before FindOrAdd, so that the last packet of an unknown source does not create an
    // entry. The whole entry goes, with its slots and announcement.
    if (terminated) {
        const size_t before = m_entries.size();
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [&](const Entry& e) {
                                           return e.source.Is(dxHeardSource::Protocol::Sacn, from,
                                                              &cid);
                                       }),
                        m_entries.end());
        if (m_entries.size() != before) ++m_version;
        return;
    }
    Entry* e = FindOrAdd(dxHeardSource::Protocol::Sacn, from, cid, now);
    if (e == nullptr) return;
    SetName(*e, name);
    // Compared before the fields are overwritten. A new source with a printable name raises the
    // version three times in one call (arrival, name, data), so only a difference in it means
    // something, not its size.
    if (!e->source.sendsData || e->source.priority != priority) ++m_version;
    e->source.sendsData = true;
    e->source.priority = priority;
    e->lastData = now;
}

void dxSourceTable::HearSacnSlots(uint32_t from, const dxCid& cid, const dxAddressPriorities& slots,
                                  Clock::time_point now) {
    Entry* e = FindOrAdd(dxHeardSource::Protocol::Sacn, from, cid, now);
    if (e == nullptr) return;
    if (!e->source.hasSlots || e->source.slots != slots) ++m_version;
    e->source.hasSlots = true;
    e->source.slots = slots;
    e->lastSlots = now;
}

void dxSourceTable::HearSacnDiscovery(uint32_t from, const dxCid& cid, const std::string& name,
                                      Clock::time_point now) {
    Entry* e = FindOrAdd(dxHeardSource::Protocol::Sacn, from, cid, now);
    if (e == nullptr) return;
    SetName(*e, name);
    // The flag is not part of dxHeardSource, so setting it raises no version; a new entry was
    // already counted on arrival.
    e->announced = true;
    e->lastAnnounce = now;
}

void dxSourceTable::HearArtDmx(uint32_t from, Clock::time_point now) {
    // The zero CID is only a filler here: Art-Net entries are matched by address.
    Entry* e = FindOrAdd(dxHeardSource::Protocol::Artnet, from, dxCid{}, now);
    if (e == nullptr) return;
    if (!e->source.sendsData) ++m_version;
    e->source.sendsData = true;
    e->lastData = now;
}

void dxSourceTable::HearArtnetInput(uint32_t from, const std::string& shortName,
                                    Clock::time_point now) {
    Entry* e = FindOrAdd(dxHeardSource::Protocol::Artnet, from, dxCid{}, now);
    if (e == nullptr) return;
    SetName(*e, shortName);
    e->announced = true;
    e->lastAnnounce = now;
}

// Without a CID, sACN sources match by address too, so several at one address are all marked;
// hence the loop does not stop at the first.
void dxSourceTable::MarkOtherBackup(dxHeardSource::Protocol protocol, uint32_t from,
                                    bool otherBackup) {
    for (Entry& e : m_entries) {
        if (!e.source.Is(protocol, from, nullptr) || e.source.otherBackup == otherBackup) continue;
        e.source.otherBackup = otherBackup;
        ++m_version;
    }
}

// Its data, its slots and its announcement each lapse on their own; the
// entry goes once nothing of it is left.
bool dxSourceTable::StillHeard(Entry& e, Clock::time_point now) {
    const bool artnet = e.source.protocol == dxHeardSource::Protocol::Artnet;
    const Clock::duration dataLoss = artnet ? kArtnetLoss : kSacnLoss;
    const Clock::duration announceLoss = artnet ? kPollReplyLoss : kDiscoveryLoss;
    if (e.source.sendsData && now - e.lastData >= dataLoss) {
        e.source.sendsData = false;
        // The mark belongs to the stream that has just ended; one that starts again has to be
        // marked anew.
        e.source.otherBackup = false;
        ++m_version;
    }
    if (e.source.hasSlots && now - e.lastSlots >= kSacnLoss) {
        e.source.hasSlots = false;
        ++m_version;
    }
    if (e.announced && now - e.lastAnnounce >= announceLoss) e.announced = false;
    return e.source.sendsData || e.source.hasSlots || e.announced;
}

void dxSourceTable::Forget(Clock::time_point now) {
    const size_t before = m_entries.size();
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](Entry& e) { return !StillHeard(e, now); }),
                    m_entries.end());
    if (m_entries.size() != before) ++m_version;
}

std::vector<dxHeardSource> dxSourceTable::Sources() const {
    std::vector<dxHeardSource> sources;
    sources.reserve(m_entries.size());
    for (const Entry& e : m_entries) sources.push_back(e.source);
    return sources;
}

// The pointer is into the table and does not outlive a change of its entries; Sources gives copies
// instead. With a null `cid`, the first entry at that address is returned.
const dxHeardSource* dxSourceTable::Find(dxHeardSource::Protocol protocol, uint32_t from,
                                         const dxCid* cid) const {
    for (const Entry& e : m_entries) {
        if (e.source.Is(protocol, from, cid)) return &e.source;
    }
    return nullptr;
}
