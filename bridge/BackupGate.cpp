/*
 * Turns an output choice into settings for the ears and puts their findings into the form the
 * views need. The ears exist only while some output is chosen; without them the gate is open and
 * its reports are empty. Use either builds them or reconfigures them, and Update then feeds them
 * once a tick.
 */
#include "bridge/BackupGate.h"

#include <algorithm>

bool dxBackupGate::Use(const dxOutputChoice& choice) {
    if (choice.artnet == dxOutputChoice::Artnet::None && !choice.sacn) {
        m_ears.reset();
        return false;
    }
    dxUniverseEars::Settings settings;
    settings.timeout = choice.IsBackup() ? choice.backupTimeout : dxBackupRule::kDefaultTimeout;
    settings.sacn = choice.sacn;
    settings.artnetNodes = choice.artnet == dxOutputChoice::Artnet::Nodes;
    dxOwnClaim& claim = settings.claim;
    claim.artnet = choice.artnet != dxOutputChoice::Artnet::None;
    claim.sacn = choice.sacn;
    claim.priority = choice.sacnIdentity.priority;
    claim.hasSlots = choice.hasAddressPriorities;
    claim.slots = choice.addressPriorities;
    claim.cid = choice.sacnIdentity.cid;
    claim.backup = choice.IsBackup();
    claim.primary = choice.backupPrimary;
    settings.multicastInterface = choice.sacnSocket.multicastInterface;
    // Read before Reconfigure replaces the claim it comes from.
    const bool wasBackup = IsBackup();
    if (m_ears == nullptr || (!wasBackup && claim.backup)) {
        // A backup starts its watch anew, as if the primary were heard now.
        m_ears.reset(new dxUniverseEars(settings, Clock::now(), m_sockets));
        return claim.backup;
    }
    // Also the way from backup back to primary: the ears are kept, and the gate opens because the
    // claim is no longer a backup's.
    m_ears->Reconfigure(settings);
    return false;
}

dxBackupRule::Change dxBackupGate::Update(Clock::time_point now, bool connected,
                                          uint16_t sacnUniverse, dxNodesChannel* nodes) {
    if (m_ears == nullptr) return dxBackupRule::Change::None;
    return m_ears->Update(now, connected, sacnUniverse, nodes);
}

dxBackupStatus dxBackupGate::Status(Clock::time_point now) const {
    dxBackupStatus b;
    // Past this test m_ears is not null, as IsBackup requires it.
    if (!IsBackup()) return b;
    const dxBackupRule& rule = m_ears->Decision();
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    b.takeovers = rule.Takeovers();
    b.primaryEverHeard = rule.EverHeard();
    b.primaryHeardAgo = rule.EverHeard() ? seconds(now - rule.LastHeard()) : 0;
    // Never below zero, even if `now` was taken before the last packet's time.
    b.silentFor = std::max(0.0, seconds(now - rule.SilentSince()));
    b.primaryEnded = rule.PrimaryEnded();
    b.primaryNamed = m_ears->GetSettings().claim.primary;
    return b;
}

std::vector<dxSourceReport> dxBackupGate::Sources() const {
    return m_ears != nullptr ? m_ears->Report() : std::vector<dxSourceReport>();
}
