/*
 * Turns the engine's callbacks into log lines, all of which leave through m_log or the node log
 * built on it. OnStateChanged compares the new state with what was last told and logs the
 * differences; OnEvent words single happenings, passing the frequent ones through throttled
 * counts. OnTick has to keep coming, because it tells what those counts held back when no further
 * event arrives. Apart from the atomic m_verbose the members are unguarded, so the callbacks must
 * not overlap.
 */
#include "views/log/BridgeLog.h"

#include "net/Ipv4Text.h"
#include "net/SocketSystem.h"
#include "sacn/AddressPriority.h"
#include "sacn/E131Packet.h"
#include "views/log/EngineText.h"

namespace {

// With the 25 ms tick that the skipped-ticks line names, 1000 / 25 = 40. The division is whole, so
// a tick length that does not divide 1000 would make the second inexact.
const uint64_t kTicksPerSecond = 1000 / bridge::kTickMs;

// What the state log reads of the engine's state.
dxBridgeState StateLogView(const dxEngineState& state) {
    // Copied field by field: a field that dxBridgeState gains must be filled here too, or the
    // state log never sees the engine's value.
    dxBridgeState s;
    s.connected = state.connected;
    s.answeringWrongly = state.answeringWrongly;
    s.firmwareVersion = state.firmwareVersion;
    s.openFailure = state.openFailure;
    s.universe = state.universe;
    s.net = state.net;
    // Nodes and sACN have lines of their own.
    s.nodesChoice = state.artnet != dxOutputChoice::Artnet::Address;
    s.destination = state.destination;
    return s;
}

}  // namespace

// Comparing durations binds this constant to a reference, which before C++17 needs a definition
// outside the class; the value stays in the header.
constexpr std::chrono::seconds dxBridgeLog::kSourceWindow;

// m_nodeLog is built from the member m_log, not from the parameter, which has been moved from by
// then. This needs m_log to stay declared before m_nodeLog, since members are initialised in the
// order of declaration.
dxBridgeLog::dxBridgeLog(LogFunction log) : m_log(std::move(log)), m_nodeLog(m_log) {}

void dxBridgeLog::OnEvent(const Event& event, const dxEngineState& state) {
    switch (event.kind) {
        case Event::Kind::NodesChosen:
            ReportNodesChosen(state);
            break;
        case Event::Kind::SacnChosen:
            m_log("sACN: " + SacnText(state) + ", priority " + std::to_string(state.sacnPriority) +
                  ", TTL " + std::to_string(state.sacnTtl) + ", source \"" + state.sacnSourceName +
                  "\"");
            break;
        case Event::Kind::PortBound:
            m_log("Art-Net port 6454 bound; looking for nodes");
            break;
        case Event::Kind::Node:
            m_nodeLog.Report(event.node, event.when);
            break;
        case Event::Kind::TicksSkipped:
            ReportSkippedTicks(event.count, event.when);
            break;
        case Event::Kind::SendsRefused:
            if (event.sacn) {
                // The reason, address and interface are stored before the count is added, because
                // ReportRefusedSacn reads them from the members. It may also print them later from
                // OnTick, when there is no event at hand; the latest refusal then speaks for the
                // whole count.
                m_lastSacnError = event.error;
                m_sacnRefusedTo = state.sacnDestination;
                m_sacnInterfaceNamed = state.sacnMulticastFrom != 0;
                ReportRefusedSacn(event.count, event.when);
                break;
            }
            m_lastSendError = event.error;
            ReportRefusedSends(event.count, event.when);
            break;
        case Event::Kind::TookOver:
            // Tested first, since a primary that was never heard can neither have ended its stream
            // nor have fallen silent.
            if (!event.backup.primaryEverHeard) {
                m_log("warning: " + std::string(kNoPrimaryHeard) + " sending (takeover " +
                      std::to_string(event.backup.takeovers) + ")");
                break;
            }
            // Dividing by 1000.0 keeps the fraction: a timeout of 2500 ms gives "primary not heard
            // for 2.5 s: sending (takeover 1)".
            m_log((event.backup.primaryEnded
                       ? std::string("primary ended its stream")
                       : "primary not heard for " + SecondsText(state.backupTimeoutMs / 1000.0)) +
                  ": sending (takeover " + std::to_string(event.backup.takeovers) + ")");
            break;
        case Event::Kind::Source:
            ReportSource(event);
            break;
        case Event::Kind::SteppedBack:
            m_log(state.connected ? "primary heard again for 1 s: standing by"
                                  : "interface NOT connected: standing by");
            break;
    }
}

void dxBridgeLog::ReportNodesChosen(const dxEngineState& state) {
    m_nodeLog.SetUniverse(PortAddressText(state.net, state.universe));
    m_log("destination: the Art-Net nodes that want universe " +
          PortAddressText(state.net, state.universe) +
          " (polling every 3 s; answering polls on port 6454)");
    // Told once, at the time of the choice; when the port is bound later, the PortBound event says
    // so.
    if (!state.nodesPortOpen) {
        m_log(
            "warning: Art-Net port 6454 in use (another program holds it without sharing); "
            "nothing is sent, trying again every 5 s");
    }
}

// Called with the whole state, changed or not in a given part. Each m_told flag remembers the
// value last seen, so a repeated state adds no line, and each starts false, so a normal start is
// silent about it.
void dxBridgeLog::OnStateChanged(const dxEngineState& state) {
    m_nodeLog.SetUniverse(PortAddressText(state.net, state.universe));
    for (const std::string& line : m_stateLog.Report(StateLogView(state))) m_log(line);
    if (state.backup && !m_toldBackup) {
        m_log("backup: standing by while the primary is heard; sending after " +
              SecondsText(state.backupTimeoutMs / 1000.0) + " without it");
    }
    // Follows the state down as well as up: leaving backup is silent, but entering it again is
    // told again.
    m_toldBackup = state.backup;
    if (state.backupDeaf != m_toldDeaf) {
        m_log(state.backupDeaf ? "error: backup " + std::string(kCannotHear)
                               : "backup: hears sACN on port 5568 again");
    }
    m_toldDeaf = state.backupDeaf;
    if (state.sourcesUnheard != m_toldUnheard) {
        m_log(state.sourcesUnheard
                  ? "warning: the other sources of sACN universe " +
                        std::to_string(state.sacnUniverse) +
                        " cannot be heard: another program on this machine holds UDP port 5568 "
                        "without sharing it (this bridge still sends; tried again every second)"
                  : "the other sources of sACN universe " + std::to_string(state.sacnUniverse) +
                        " are heard again");
    }
    m_toldUnheard = state.sourcesUnheard;
    // Only the start of a clash is told. The flag drops when the clash ends, so a second one is
    // reported anew.
    if (state.cidClash && !m_toldClash) {
        m_log(
            "error: another host sends with this bridge's sACN identity (CID): a copy of this "
            "machine's disk? Receivers see one source flickering between two. Delete " +
            (m_cidFile.empty() ? std::string("the sacn-cid file in the state folder") : m_cidFile) +
            " on one of them and restart it there, to give it an identity of its own");
    }
    m_toldClash = state.cidClash;
}

void dxBridgeLog::OnTick(uint64_t ticks, const dxBridgeCounters& counters) {
    const Clock::time_point now = Clock::now();
    m_nodeLog.Flush(now);
    // What was held back is told once its minute is over.
    ReportSkippedTicks(0, now);
    ReportRefusedSends(0, now);
    ReportRefusedSacn(0, now);
    FlushHeldSourceLines(now);
    // At 40 ticks a second the line comes at ticks 40, 80, 120 and so on.
    if (m_verbose && ticks % kTicksPerSecond == 0) ReportCounters(counters);
}

void dxBridgeLog::ReportSkippedTicks(uint64_t skipped, Clock::time_point now) {
    // The line prints tell, not skipped: OnTick passes 0, and tell then carries what was held back
    // earlier. A result of 0 means there is nothing to say yet.
    const uint64_t tell = m_skippedTicks.Add(skipped, now);
    if (tell == 0) return;
    m_log("warning: " + WithThousandsSeparators(tell) + (tell == 1 ? " tick" : " ticks") +
          " of 25 ms skipped: the system was too busy to keep the cadence (told at most "
          "once a minute)");
}

// Datagrams the system refused to send (no route, a full buffer, a firewall):
// the reason, at most once a minute, with how many.
void dxBridgeLog::ReportRefusedSends(uint64_t refused, Clock::time_point now) {
    const uint64_t tell = m_refusedSends.Add(refused, now);
    if (tell == 0) return;
    m_log("warning: " + WithThousandsSeparators(tell) +
          (tell == 1 ? " datagram could not be sent: " : " datagrams could not be sent: ") +
          SocketErrorText(m_lastSendError) + " (told at most once a minute)");
}

// sACN refused names where it went and, for a multicast group this machine
// has no route to (a static address and no default route, common on a
// lighting network), the remedy.
void dxBridgeLog::ReportRefusedSacn(uint64_t refused, Clock::time_point now) {
    const uint64_t tell = m_refusedSacn.Add(refused, now);
    if (tell == 0) return;
    const bool multicast = (m_sacnRefusedTo >> 28) == 0xE;
    std::string remedy;
    // The advice fits just this case: a unicast target has no multicast interface to name, an
    // interface already named makes it pointless, and other errors have other causes.
    if (multicast && !m_sacnInterfaceNamed && IsNoRouteError(m_lastSacnError)) {
        remedy =
            ": this machine has no route to the multicast group; name the network interface to "
            "send from with multicast-interface=ADDRESS (one of this machine's addresses)";
    }
    m_log("warning: " + WithThousandsSeparators(tell) + " sACN " +
          (tell == 1 ? "datagram" : "datagrams") + " to " + DottedQuad(m_sacnRefusedTo) +
          " could not be sent: " + SocketErrorText(m_lastSacnError) + remedy +
          " (told at most once a minute)");
}

// "warning: other source sACN 10.0.0.5 "Panel" priority 100, slots
// 97-512:100: receivers merge or flicker (...)"; a source that leaves is told
// as it was last seen.
void dxBridgeLog::ReportSource(const Event& event) {
    const Clock::time_point now = event.when;
    // The first change after the window has run out opens a new one. The flush goes first, so that
    // the held count is logged before the new line; it resets the window itself when it had
    // something to tell, and the two lines below do so when it had not.
    if (now - m_sourceWindowStart >= kSourceWindow) {
        FlushHeldSourceLines(now);
        m_sourceWindowStart = now;
        m_sourceLinesInWindow = 0;
    }
    // Departures count as well as arrivals. With 13 changes in one window, ten are logged and
    // m_sourceLinesHeld reaches 3, which the flush later tells as "3 more changes".
    if (m_sourceLinesInWindow >= kSourceLines) {
        ++m_sourceLinesHeld;
        return;
    }
    ++m_sourceLinesInWindow;
    const dxSourceReport& r = event.source;
    const std::string who = SourceText(r.source);
    switch (event.sourceChange) {
        // Returns before the verdict is looked at: a source that has gone has no role or outcome
        // to report.
        case Event::SourceChange::Left:
            m_log("source left the universe: " + who);
            return;
        case Event::SourceChange::Appeared:
        case Event::SourceChange::Changed:
            break;
    }
    const std::string verb = event.sourceChange == Event::SourceChange::Appeared
                                 ? "source on the universe: "
                                 : "source now ";
    m_log(std::string(r.verdict.warn ? "warning: " : "") + verb + RoleName(r.verdict.role) + " " +
          who + ": " + OutcomeText(r.verdict));
}

// Does nothing while the window is open or when no line was held. After telling the count it
// starts a fresh window at now, and the count line itself does not use up one of the ten places.
void dxBridgeLog::FlushHeldSourceLines(Clock::time_point now) {
    if (m_sourceLinesHeld == 0 || now - m_sourceWindowStart < kSourceWindow) return;
    m_log(std::to_string(m_sourceLinesHeld) +
          " more changes of the other sources in 10 s, not told one by one (--status lists them)");
    m_sourceLinesHeld = 0;
    m_sourceWindowStart = now;
    m_sourceLinesInWindow = 0;
}

// The counters are running totals, so the line shows differences: packetsSent going from 4000 to
// 4040 prints 40. Here now is a set of counters, not a time.
void dxBridgeLog::ReportCounters(const dxBridgeCounters& now) {
    m_log("last second: " + std::to_string(now.packetsSent - m_countersAtLastSecond.packetsSent) +
          " packets sent, " +
          std::to_string(now.framesChanged - m_countersAtLastSecond.framesChanged) +
          " frames changed");
    m_countersAtLastSecond = now;
}
