#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "artnet/ArtnetNode.h"
#include "bridge/BridgeCycle.h"
#include "bridge/OutputChoice.h"
#include "bridge/SourceVerdict.h"
#include "net/Destination.h"

// What an engine's views show: the interface, the universe and where the
// frames go. It changes only when one of these does, so a view can compare
// it with the last one it saw.
struct dxEngineState {
    bool connected = false;
    bool answeringWrongly = false;  // connected, but answering another command
    int32_t firmwareVersion = 0;    // BCD, while connected
    std::string openFailure;        // present but not openable: where, and why
    UniverseCode universe = 0;      // the universe being sent: Sub-Net and Universe
    uint8_t net = 0;                // and the Net of its Port-Address

    dxOutputChoice::Artnet artnet = dxOutputChoice::Artnet::None;
    dxDestination::Snapshot destination;  // Artnet::Address
    bool nodesPortOpen = false;           // Artnet::Nodes: port 6454 is ours
    size_t nodeCount = 0;                 // Artnet::Nodes: how many want the universe

    bool sacn = false;
    uint16_t sacnUniverse = 0;       // the sACN universe being sent
    uint32_t sacnDestination = 0;    // its multicast group, or the unicast address
    uint32_t sacnMulticastFrom = 0;  // our address for multicast; 0: the system's choice
    int sacnTtl = 1;
    uint8_t sacnPriority = 0;
    std::string sacnSourceName;
    bool backup = false;          // sends only while its primary is silent
    bool backupSending = false;   // and is sending now
    bool backupDeaf = false;      // and cannot listen for its primary's sACN
    bool cidClash = false;        // another host sends sACN with this bridge's CID
    bool sourcesUnheard = false;  // sACN's other sources cannot be listened for
    uint32_t backupTimeoutMs = 0;
    // While the system refuses an output's datagrams (its last one was
    // refused): the reason, the system's error number; 0 once they go out.
    int artnetRefusing = 0;
    int sacnRefusing = 0;

    bool operator==(const dxEngineState& o) const;
    bool operator!=(const dxEngineState& o) const { return !(*this == o); }
};

// A backup's watch of its primary, in seconds as of the last tick.
struct dxBackupStatus {
    uint64_t takeovers = 0;
    bool primaryEverHeard = false;
    double primaryHeardAgo = 0;  // since its last packet
    double silentFor = 0;        // since its last packet, its end, or the start
    bool primaryEnded = false;   // it ended its sACN stream
    uint32_t primaryNamed = 0;   // primary=, where set
    // The source heard as the primary lately, where there is one.
    uint32_t primaryAddress = 0;
    std::string primaryName;
};

// All a view may read of a running engine at one moment: the state, the
// levels, the counters and the nodes sent to.
struct dxEngineSnapshot {
    dxEngineState state;
    DmxFrame levels = {};
    dxBridgeCounters counters;
    std::vector<dxArtnetNode::Node> nodes;
    dxBackupStatus backup;  // with state.backup
    // The other sources of the universe, as of `sourcesAt`.
    std::vector<dxSourceReport> sources;
    std::chrono::steady_clock::time_point sourcesAt;
    uint64_t ticks = 0;
};
