/*
 * Keeps one entry per address in a vector sorted by address, which Hear() searches and the two
 * removing methods hand back to the caller.
 */
#include "artnet/NodeTable.h"

#include <algorithm>

constexpr size_t dxNodeTable::kCapacity;

dxNodeTable::Heard dxNodeTable::Hear(uint32_t address, const std::string& shortName,
                                     Clock::time_point now) {
    auto at =
        std::lower_bound(m_nodes.begin(), m_nodes.end(), address,
                         [](const dxKnownNode& n, uint32_t wanted) { return n.address < wanted; });
    // With 10 and 30 held, 30 finds its entry, while 25 also stops at 30, just where it must be
    // inserted.
    if (at != m_nodes.end() && at->address == address) {
        at->shortName = shortName;
        at->lastSeen = now;
        return Heard::Known;
    }
    if (m_nodes.size() >= kCapacity) return Heard::TurnedAway;
    dxKnownNode node;
    node.address = address;
    node.shortName = shortName;
    node.lastSeen = now;
    m_nodes.insert(at, node);
    return Heard::New;
}

// A node silent for exactly `silence` stays. Moving entries in order keeps `kept` sorted, as the
// search in Hear() requires.
std::vector<dxKnownNode> dxNodeTable::ForgetSilent(Clock::time_point now, Clock::duration silence) {
    std::vector<dxKnownNode> forgotten;
    std::vector<dxKnownNode> kept;
    kept.reserve(m_nodes.size());
    for (dxKnownNode& n : m_nodes) {
        (now - n.lastSeen > silence ? forgotten : kept).push_back(std::move(n));
    }
    m_nodes.swap(kept);
    return forgotten;
}

std::vector<dxKnownNode> dxNodeTable::TakeAll() {
    std::vector<dxKnownNode> all;
    all.swap(m_nodes);
    return all;
}
