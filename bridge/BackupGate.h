#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bridge/EngineState.h"
#include "bridge/NodesChannel.h"
#include "bridge/OutputChoice.h"
#include "bridge/UniverseEars.h"

// The one gate of an engine's outputs: whether this tick may send. Open for
// a bridge that is no backup; for a backup, its ears (dxUniverseEars) and
// its rule (dxBackupRule) decide, once a tick, before any output ticks.
// Every engine has ears, backup or not: they keep the table of the other
// sources of its universe.
class dxBackupGate {
  public:
    typedef dxUniverseEars::Clock Clock;

    // The ears' sockets come from `sockets`.
    explicit dxBackupGate(dxUdpSocketFactory& sockets) : m_sockets(sockets) {}

    // A choice: the ears keep what they heard, and a backup whether it
    // sends, across every choice (a reload must not silence a backup that is
    // sending). True when the bridge has just become a backup: it stands by,
    // so a stream it sent as a primary must end.
    bool Use(const dxOutputChoice& choice);
    void Off() { m_ears.reset(); }

    bool IsBackup() const { return m_ears != nullptr && m_ears->GetSettings().claim.backup; }
    bool MaySend() const { return !IsBackup() || m_ears->Decision().Sending(); }
    // A backup that cannot listen for its primary (sACN's port or group).
    bool Deaf() const { return m_ears != nullptr && m_ears->Deaf(); }
    // The other sources of an sACN universe cannot be heard.
    bool SourcesUnheard() const { return m_ears != nullptr && m_ears->SourcesUnheard(); }
    // Another host sends with this bridge's CID.
    bool CloneHeard(Clock::time_point now) const {
        return m_ears != nullptr && m_ears->CloneHeard(now);
    }

    // Once a tick, before the outputs: what was heard on the universe, and
    // for a backup, of its primary.
    dxBackupRule::Change Update(Clock::time_point now, bool connected, uint16_t sacnUniverse,
                                dxNodesChannel* nodes);
    // As of `now`, for the views.
    dxBackupStatus Status(Clock::time_point now) const;
    // The other sources of the universe, and a number that changes with them.
    std::vector<dxSourceReport> Sources() const;
    uint64_t SourcesVersion() const { return m_ears != nullptr ? m_ears->Table().Version() : 0; }

  private:
    dxUdpSocketFactory& m_sockets;
    std::unique_ptr<dxUniverseEars> m_ears;
};
