#pragma once

#include <chrono>
#include <cstdint>

#include "artnet/ArtnetNode.h"
#include "bridge/EngineState.h"

// A view of an engine: the log, the status socket, systemd's notifications,
// a monitor. The engine calls it on its own thread, after the tick that
// caused the call, so each call must be short: the next tick waits for it.
class dxEngineListener {
  public:
    struct Event {
        enum class Kind {
            NodesChosen,   // the nodes output started (the state says whether port 6454 is ours)
            SacnChosen,    // sACN was chosen, or chosen again with new settings
            PortBound,     // nodes: port 6454, held by another program before, is ours now
            Node,          // nodes: a node found, lost or turned away (`node`)
            TicksSkipped,  // `count` ticks the system was too busy for
            SendsRefused,  // `count` datagrams of Art-Net or `sacn` the system refused, the last
                           // for `error`
            TookOver,      // a backup: its primary is silent, it sends (`backup`)
            SteppedBack,   // a backup: its primary is back, or its interface gone (`backup`)
            Source,        // another source of the universe came, changed or left (`source`)
        };
        enum class SourceChange { Appeared, Changed, Left };
        Kind kind = Kind::Node;
        dxArtnetNode::Event node{};
        uint64_t count = 0;
        int error = 0;
        bool sacn = false;
        dxBackupStatus backup;
        SourceChange sourceChange = SourceChange::Appeared;
        dxSourceReport source;
        std::chrono::steady_clock::time_point when;
    };

    virtual ~dxEngineListener() = default;

    virtual void OnEvent(const Event& event, const dxEngineState& state) = 0;
    // After a tick that changed the state (and after the first tick).
    virtual void OnStateChanged(const dxEngineState& state) = 0;
    // After every tick, with the counters so far.
    virtual void OnTick(uint64_t ticks, const dxBridgeCounters& counters) = 0;
};
