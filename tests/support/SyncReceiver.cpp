/*
 * Decides for each datagram whether its levels are shown at once or held for a sync. Feed sorts
 * packets by protocol and type; the data handlers either add to the shown list or store the
 * levels, and the sync handlers release what is stored. Time comes only from the caller's `at`, so
 * datagrams must be fed in order, and a lost sync is noticed when the next data arrives. The
 * per-source table is filled alongside and serves Merged, whether or not the levels are held.
 */
#include "tests/support/SyncReceiver.h"

#include <cstring>

namespace {

const double kNetworkDataLossSeconds = 2.5;  // E1.31
const double kArtSyncTimeoutSeconds = 4.0;   // Art-Net 4

uint16_t Get16(const uint8_t* b, size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

// 38 bytes cover the root layer, so the vector at 18 and the 16-byte CID at 22 can then be read
// without another check.
bool IsAcn(const uint8_t* b, size_t size) {
    static const uint8_t kId[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
    return size >= 38 && std::memcmp(b + 4, kId, sizeof(kId)) == 0;
}

uint32_t Get32(const uint8_t* b, size_t at) {
    return (static_cast<uint32_t>(Get16(b, at)) << 16) | Get16(b, at + 2);
}

}  // namespace

void SyncReceiver::Feed(double at, const uint8_t* b, size_t size) {
    if (IsAcn(b, size)) {
        const uint32_t root = Get32(b, 18);
        // 638 is 126 bytes of headers and START code plus 512 slots. Only full universes are
        // taken, which lets the handler copy 512 bytes unchecked.
        if (root == 0x00000004 && size == 638) FeedE131Data(at, b);
        if (root == 0x00000008 && size == 49 && Get32(b, 40) == 0x00000001) FeedE131Sync(at, b);
        return;
    }
    if (size < 12 || std::memcmp(b, "Art-Net", 8) != 0) return;
    // The opcode is sent low byte first, unlike the fields read with Get16.
    const uint16_t op = static_cast<uint16_t>(b[8] | (b[9] << 8));
    if (op == 0x5000) FeedArtDmx(at, b, size);
    if (op == 0x5200 && size >= 14) FeedArtSync(at);
}

void SyncReceiver::FeedE131Data(double at, const uint8_t* b) {
    const uint8_t options = b[112];
    if (options & 0xC0) return;  // preview, or a stream's end: nothing to show
    const uint16_t universe = Get16(b, 113);
    const uint16_t sync = Get16(b, 109);
    // The CID is copied with an explicit length because it is binary and may contain zero bytes.
    Source& source = m_sources[{universe, std::string(reinterpret_cast<const char*>(b + 22), 16)}];
    source.lastSeen = at;
    // These slots are priorities, not levels, so they are stored for Merged and nothing is shown
    // or held.
    if (b[125] == 0xDD) {
        source.hasAddressPriorities = true;
        std::memcpy(source.addressPriorities.data(), b + 126, 512);
        return;
    }
    if (b[125] != 0x00) return;
    source.priority = b[108];
    std::memcpy(source.levels.data(), b + 126, 512);
    const bool force = (options & 0x20) != 0;
    // The count is tested first because operator[] would add an entry at time 0 and make the
    // universe look synchronized. With the last sync at 10.0, data at 12.0 is held; at 12.6 it is
    // shown if forced, and held otherwise.
    const bool lost =
        m_lastSync.count(sync) != 0 && at - m_lastSync[sync] > kNetworkDataLossSeconds;
    if (sync == 0 || m_lastSync.count(sync) == 0 || (lost && force)) {
        if (lost && force) m_lastSync.erase(sync);  // unsynchronized until a sync comes again
        Show(at, false, universe, source.levels, false);
        return;
    }
    m_heldSacn[sync][universe] = source.levels;  // held, frozen while lost without force
}

void SyncReceiver::FeedE131Sync(double at, const uint8_t* b) {
    const uint16_t sync = Get16(b, 45);
    ++m_syncs;
    m_lastSync[sync] = at;
    // Only the newest levels of each universe are there, since later data overwrote earlier.
    // Clearing them keeps the next sync from showing them twice.
    for (const auto& held : m_heldSacn[sync]) Show(at, false, held.first, held.second, true);
    m_heldSacn[sync].clear();
}

void SyncReceiver::FeedArtDmx(double at, const uint8_t* b, size_t size) {
    if (size < 18) return;
    const uint16_t portAddress = static_cast<uint16_t>(b[14] | ((b[15] & 0x7F) << 8));
    // The stated length is limited by the bytes that came and then by 512; slots beyond it stay 0.
    const size_t length = std::min<size_t>(Get16(b, 16), size - 18);
    Levels levels = {};
    std::memcpy(levels.data(), b + 18, std::min<size_t>(length, 512));
    // A negative time means that no ArtSync counts. After one at 10.0, data is held up to and
    // including 14.0.
    if (m_lastArtSync >= 0 && at - m_lastArtSync <= kArtSyncTimeoutSeconds) {
        m_heldArtnet[portAddress] = levels;
        return;
    }
    m_lastArtSync = -1;  // back to showing at once
    Show(at, true, portAddress, levels, false);
}

void SyncReceiver::FeedArtSync(double at) {
    ++m_artsyncs;
    m_lastArtSync = at;
    for (const auto& held : m_heldArtnet) Show(at, true, held.first, held.second, true);
    m_heldArtnet.clear();
}

void SyncReceiver::Show(double at, bool artnet, uint16_t universe, const Levels& levels,
                        bool bySync) {
    m_shown.push_back({at, artnet, universe, levels, bySync});
}

bool SyncReceiver::Holding(uint16_t syncUniverse, double at) const {
    const auto it = m_lastSync.find(syncUniverse);
    return it != m_lastSync.end() && at - it->second <= kNetworkDataLossSeconds;
}

SyncReceiver::Levels SyncReceiver::Merged(uint16_t universe, double at) const {
    Levels merged = {};
    std::array<int, 512> best;
    // Starting below 0 lets a source with packet priority 0 still win a slot nobody else claims.
    best.fill(-1);
    for (const auto& entry : m_sources) {
        const Source& s = entry.second;
        if (entry.first.first != universe || at - s.lastSeen > kNetworkDataLossSeconds) continue;
        for (size_t slot = 0; slot < 512; ++slot) {
            const int priority = s.hasAddressPriorities ? s.addressPriorities[slot] : s.priority;
            if (s.hasAddressPriorities && priority == 0) continue;  // not this source's slot
            // At equal priority 100, levels 50 and 80 give 80; a further source at 120 with level
            // 10 then takes the slot with 10.
            if (priority > best[slot] ||
                (priority == best[slot] && s.levels[slot] > merged[slot])) {
                best[slot] = priority;
                merged[slot] = s.levels[slot];
            }
        }
    }
    return merged;
}
