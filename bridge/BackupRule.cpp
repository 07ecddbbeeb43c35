/*
 * Keeps two spans: the silence that lets a backup take over, and the run of packets that makes it
 * step back. Heard and Ended only note times; Update alone turns sending on or off.
 */
#include "bridge/BackupRule.h"

#include <algorithm>

constexpr dxBackupRule::Clock::duration dxBackupRule::kDefaultTimeout;
constexpr dxBackupRule::Clock::duration dxBackupRule::kSteadyFor;
constexpr dxBackupRule::Clock::duration dxBackupRule::kKeepAliveSpan;
constexpr dxBackupRule::Clock::duration dxBackupRule::kShortestTimeout;

dxBackupRule::dxBackupRule(Clock::duration timeout, Clock::time_point start)
    : m_timeout(std::max(timeout, kShortestTimeout)), m_lastHeard(start), m_silentSince(start) {}

void dxBackupRule::Heard(Clock::time_point at) {
    // A run of the primary's packets is broken by a silence as long as the
    // time-out: it must be heard steadily again from there.
    if (!m_inRun || at - m_lastHeard >= m_timeout) {
        m_inRun = true;
        m_runStart = at;
    }
    m_lastHeard = at;
    m_silentSince = at;
    m_everHeard = true;
    m_ended = false;
}

void dxBackupRule::Ended(Clock::time_point at) {
    m_ended = true;
    m_inRun = false;
    m_silentSince = at;
}

dxBackupRule::Change dxBackupRule::Update(Clock::time_point now, bool connected) {
    if (!m_sending) {
        const bool silent = m_ended || now - m_silentSince >= m_timeout;
        if (!connected || !silent) return Change::None;
        m_sending = true;
        // Only packets heard after the takeover count towards stepping back.
        m_inRun = false;
        ++m_takeovers;
        return Change::TookOver;
    }
    // Packets at 0 and 0.9 s meet all three tests at 1 s; a burst within 0.1 s fails the second.
    const bool heardSteadily = m_inRun && now - m_runStart >= kSteadyFor &&
                               m_lastHeard - m_runStart >= kKeepAliveSpan &&
                               now - m_lastHeard < m_timeout;
    if (!connected || heardSteadily) {
        // The silence is kept, so a lost interface that returns can take over again at once.
        m_sending = false;
        return Change::SteppedBack;
    }
    return Change::None;
}
