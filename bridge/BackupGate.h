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

    // A choice: a backup keeps its ears, and whether it sends, across
    // choices that leave them as they were (a reload must not silence a
    // backup that is sending). True when a backup that was sending was
    // replaced: its sACN stream must end.
    bool Use(const dxOutputChoice& choice);
    void Off() { m_ears.reset(); }

    bool IsBackup() const { return m_ears != nullptr; }
    bool MaySend() const { return m_ears == nullptr || m_ears->Decision().Sending(); }

    // Once a tick, before the outputs: what was heard of the primary.
    dxBackupRule::Change Update(Clock::time_point now, bool connected, uint16_t sacnUniverse,
                                dxNodesChannel* nodes);
    // As of `now`, for the views.
    dxBackupStatus Status(Clock::time_point now) const;

  private:
    std::unique_ptr<dxPrimaryEars> m_ears;
};
