#include "bridge/BackupGate.h"

#include <algorithm>

bool dxBackupGate::Use(const dxOutputChoice& choice) {
    if (!choice.IsBackup()) {
        m_ears.reset();
        return false;
    }
    dxPrimaryEars::Settings settings;
    settings.timeout = choice.backupTimeout;
    settings.sacn = choice.sacn;
    settings.artnetNodes = choice.artnet == dxOutputChoice::Artnet::Nodes;
    settings.priority = choice.sacnIdentity.priority;
    settings.cid = choice.sacnIdentity.cid;
    settings.multicastInterface = choice.sacnSocket.multicastInterface;
    if (m_ears != nullptr) {
        m_ears->Reconfigure(settings);
        return false;
    }
    m_ears.reset(new dxPrimaryEars(settings, Clock::now(), m_sockets));
    return true;
}

dxBackupRule::Change dxBackupGate::Update(Clock::time_point now, bool connected,
                                          uint16_t sacnUniverse, dxNodesChannel* nodes) {
    if (m_ears == nullptr) return dxBackupRule::Change::None;
    return m_ears->Update(now, connected, sacnUniverse, nodes);
}

dxBackupStatus dxBackupGate::Status(Clock::time_point now) const {
    dxBackupStatus b;
    if (m_ears == nullptr) return b;
    const dxBackupRule& rule = m_ears->Decision();
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    b.takeovers = rule.Takeovers();
    b.primaryEverHeard = rule.EverHeard();
    b.primaryHeardAgo = rule.EverHeard() ? seconds(now - rule.LastHeard()) : 0;
    b.silentFor = std::max(0.0, seconds(now - rule.SilentSince()));
    b.primaryEnded = rule.PrimaryEnded();
    return b;
}
