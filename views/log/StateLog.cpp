/*
 * Compares the bridge's state with the one of the previous report and words what differs. Report
 * collects the lines in a fixed order: universe, destination, interface. The helpers read the
 * previous state from m_last and learn from m_first whether there was one, so both are updated
 * only after all helpers have run.
 */
#include "views/log/StateLog.h"

#include <cstdio>

#include "dmx/PortAddress.h"
#include "net/Ipv4Text.h"

namespace {

std::string UniverseLine(uint8_t net, UniverseCode universe) {
    return "universe " + PortAddressText(net, universe) + " (port address " +
           std::to_string(PortAddressOf(net, universe)) + ")";
}

}  // namespace

std::string dxStateLog::FormatVersion(int32_t bcd) {
    char text[16];
    // BCD holds one decimal digit in four bits, so printing in hex shows the digits as they are:
    // 0x0110 gives "1.10".
    std::snprintf(text, sizeof(text), "%X.%02X", (bcd >> 8) & 0xFF, bcd & 0xFF);
    return text;
}

std::vector<std::string> dxStateLog::Report(const dxBridgeState& state) {
    std::vector<std::string> lines;
    if (m_first || state.universe != m_last.universe || state.net != m_last.net) {
        lines.push_back(UniverseLine(state.net, state.universe));
    }
    // The nodes choice reports its own destination, node by node.
    if (!state.nodesChoice) ReportDestination(state.destination, &lines);
    ReportInterface(state, &lines);
    m_first = false;
    m_last = state;
    return lines;
}

// "/dev/bus/usb/001/005: Access denied ..." with what to check: the usual
// cause is a udev rule not yet in effect, or a user outside the group.
std::string dxStateLog::OpenFailureLine(const std::string& failure) {
    std::string where;
    unsigned bus = 0, device = 0;
    // Only a path of this form gets the bus and device numbers; any other leaves `where` empty.
    // "/dev/bus/usb/001/005: Access denied" gives " (bus 001, device 005)", and the split below
    // yields the path and "Access denied".
    if (std::sscanf(failure.c_str(), "/dev/bus/usb/%3u/%3u", &bus, &device) == 2) {
        char text[48];
        std::snprintf(text, sizeof(text), " (bus %03u, device %03u)", bus, device);
        where = text;
    }
    // Without ": " the whole text counts as the path and the error stays empty.
    const size_t colon = failure.find(": ");
    const std::string path = failure.substr(0, colon);
    const std::string error = colon == std::string::npos ? "" : failure.substr(colon + 2);
    return "warning: interface present at " + path + where + " but it cannot be opened: " + error +
           ". Check that the udev rule 70-veldrin-interface.rules is installed and in effect "
           "(udevadm control --reload-rules; udevadm trigger) and that this user is in group "
           "veldrin; trying again every 5 s";
}

void dxStateLog::ReportInterface(const dxBridgeState& state, std::vector<std::string>* lines) {
    // The open failure is tested first because it also means "not connected": it takes the place
    // of the "not found" or "lost" line, and is told again only when its text changes.
    if (!state.connected && !state.openFailure.empty() &&
        (m_first || state.openFailure != m_last.openFailure)) {
        lines->push_back(OpenFailureLine(state.openFailure));
    } else if (m_first && !state.connected) {
        lines->push_back("no interface found yet; looking for one every 5 s");
    } else if (state.connected && (m_first || !m_last.connected)) {
        lines->push_back("interface found, firmware version " +
                         FormatVersion(state.firmwareVersion));
    } else if (!state.connected && m_last.connected) {
        lines->push_back("interface lost; looking for it again");
    }

    // Counts only while the interface stayed connected, so one that comes back and still answers
    // wrongly is reported anew.
    const bool wasWrong = !m_first && m_last.connected && m_last.answeringWrongly;
    if (state.connected && state.answeringWrongly && !wasWrong) {
        lines->push_back("interface answers with the wrong reply code; nothing is being sent");
    } else if (state.connected && !state.answeringWrongly && wasWrong) {
        lines->push_back("interface answers normally again");
    }
}

void dxStateLog::ReportDestination(const dxDestination::Snapshot& destination,
                                   std::vector<std::string>* lines) {
    const dxDestination::Snapshot& last = m_last.destination;
    // The address is compared too, so a name that now resolves elsewhere gets a new line.
    const bool same = !m_first && destination.text == last.text &&
                      destination.state == last.state && destination.address == last.address;
    if (same) return;

    using State = dxDestination::State;
    switch (destination.state) {
        case State::Empty:
            lines->push_back("no destination set; nothing is sent");
            break;
        case State::Resolving:
            break;  // the outcome gets the line
        case State::Resolved: {
            std::string line = "destination " + destination.text;
            const std::string address = DottedQuad(destination.address);
            // A destination given as an address is not repeated in brackets.
            if (address != destination.text) line += " (" + address + ")";
            lines->push_back(line);
            break;
        }
        case State::Unresolvable:
            lines->push_back("destination " + destination.text +
                             " does not resolve; nothing is sent, trying again every few seconds");
            break;
    }
}
