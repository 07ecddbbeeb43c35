#pragma once

#include <cstdint>
#include <memory>

#include "bridge/EngineState.h"
#include "bridge/NodesChannel.h"
#include "bridge/OutputChoice.h"
#include "bridge/PrimaryEars.h"

// The one gate of an engine's outputs: whether this tick may send. Open for
// a bridge that is no backup; for a backup, its ears (dxPrimaryEars) and its
// rule (dxBackupRule) decide, once a tick, before any output ticks.
class dxBackupGate {
  public:
    typedef dxPrimaryEars::Clock Clock;

    // The ears' sockets come from `sockets`.
    explicit dxBackupGate(dxUdpSocketFactory& sockets) : m_sockets(sockets) {}

    // A choice: a backup keeps its ears, what they heard and whether it
    // sends across every choice (a reload must not silence a backup that is
    // sending). True when the bridge has just become a backup: it stands by,
    // so a stream it sent as a primary must end.
    bool Use(const dxOutputChoice& choice);
    void Off() { m_ears.reset(); }

    bool IsBackup() const { return m_ears != nullptr; }
    bool MaySend() const { return m_ears == nullptr || m_ears->Decision().Sending(); }
    // A backup that cannot listen for its primary (sACN's port or group).
    bool Deaf() const { return m_ears != nullptr && m_ears->Deaf(); }
    // Another host sends with this bridge's CID.
    bool CloneHeard(Clock::time_point now) const {
        return m_ears != nullptr && m_ears->CloneHeard(now);
    }

    // Once a tick, before the outputs: what was heard of the primary.
    dxBackupRule::Change Update(Clock::time_point now, bool connected, uint16_t sacnUniverse,
                                dxNodesChannel* nodes);
    // As of `now`, for the views.
    dxBackupStatus Status(Clock::time_point now) const;

  private:
    dxUdpSocketFactory& m_sockets;
    std::unique_ptr<dxPrimaryEars> m_ears;
};
