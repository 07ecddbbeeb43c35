/*
 * Puts the engine's state into phrases that the log and the status views share.
 * ArtnetDestinationText and SacnText each word one output, DestinationText joins them, and Summary
 * and ServiceStatus build on the result. SourceText and SecondsText word single values. Nothing is
 * kept between calls. Some phrases are tied together: Summary replaces words that
 * ArtnetDestinationText wrote.
 */
#include "views/log/EngineText.h"

#include <cstdio>

#include "net/Ipv4Text.h"
#include "net/SocketSystem.h"
#include "sacn/AddressPriority.h"
#include "sacn/E131Packet.h"

// A const pointer has internal linkage by default; the extern declaration in EngineText.h,
// included above, is what makes these three visible to other files. The log adds "warning: "
// before this one and " sending (takeover N)" after it.
const char* const kNoPrimaryHeard =
    "no primary heard since start: is the primary sending to the nodes or to a broadcast "
    "address?";

const char* const kCannotHear =
    "standing by, deaf: it cannot hear its primary's sACN (port 5568 is held by another "
    "program, or the universe's group cannot be joined), so it will not take over";

const char* const kCidClash =
    "standing by: another host sends with this bridge's sACN identity (CID), a copy of this "
    "machine's disk?";

std::string DestinationText(const dxEngineState& state) {
    const bool artnet = state.artnet != dxOutputChoice::Artnet::None;
    // Without sACN the Art-Net text is returned even when that output is None, so the caller still
    // gets words to show.
    if (!state.sacn) return ArtnetDestinationText(state);
    if (!artnet) return "sACN " + SacnText(state);
    return ArtnetDestinationText(state) + "; sACN " + SacnText(state);
}

std::string ArtnetDestinationText(const dxEngineState& state) {
    if (state.artnet == dxOutputChoice::Artnet::Nodes) {
        return state.nodesPortOpen
                   ? "the nodes that want the universe:"
                   : "nodes, but port 6454 in use: nothing is sent (trying every 5 s)";
    }
    const dxDestination::Snapshot& d = state.destination;
    switch (d.state) {
        case dxDestination::State::Resolved:
            return d.text == DottedQuad(d.address) ? d.text
                                                   : d.text + " (" + DottedQuad(d.address) + ")";
        case dxDestination::State::Resolving:
            return d.text + " (resolving)";
        case dxDestination::State::Unresolvable:
            return d.text + " (does not resolve: nothing is sent)";
        case dxDestination::State::Empty:
            break;
    }
    return "(none: nothing is sent)";
}

std::string SacnText(const dxEngineState& state) {
    if (!state.sacn) return std::string();
    const bool multicast = state.sacnDestination >> 28 == 0xE;
    const std::string to = !multicast ? DottedQuad(state.sacnDestination) + " (unicast)"
                                      : DottedQuad(state.sacnDestination) + " (multicast" +
                                            (state.sacnMulticastFrom != 0
                                                 ? " from " + DottedQuad(state.sacnMulticastFrom)
                                                 : std::string()) +
                                            ")";
    return "universe " + std::to_string(state.sacnUniverse) + " to " + to + " port " +
           std::to_string(e131::kPort);
}

std::string Summary(const dxEngineSnapshot& snapshot) {
    const dxEngineState& state = snapshot.state;
    std::string text = DestinationText(state);
    if (state.artnet == dxOutputChoice::Artnet::Nodes && state.nodesPortOpen &&
        snapshot.nodes.empty()) {
        // Must equal the phrase in ArtnetDestinationText to the letter: replace cuts this many
        // characters from the front without comparing them. The conditions above ensure that the
        // text starts with it, and a "; sACN ..." part behind it is kept.
        const std::string words = "the nodes that want the universe:";
        text.replace(0, words.size(),
                     "the nodes that want the universe: none found yet, nothing is sent");
    }
    return text;
}

// An error of 0 means that the output is not refused. With both refused the reasons are joined by
// "; ", Art-Net first.
std::string RefusingText(const dxEngineState& state) {
    std::string text;
    if (state.artnetRefusing != 0) text = "Art-Net: " + SocketErrorText(state.artnetRefusing);
    if (state.sacnRefusing != 0) {
        text += (text.empty() ? "" : "; ") + std::string("sACN: ") +
                SocketErrorText(state.sacnRefusing);
    }
    return text;
}

// The words of every view: see StateText.
std::string ServiceStatus(const dxEngineState& state) {
    std::string status = state.connected ? "Connected" : "NOT Connected";
    // Standing by is tested before refusals, so a backup that is not sending says so even if an
    // old refusal is still in the state.
    if (state.connected && state.backup && !state.backupSending) {
        status = "Standing by \u2014 not sending";
        if (state.backupDeaf) status += " (cannot hear its primary)";
    } else if (state.connected && !RefusingText(state).empty()) {
        status = "Sends refused \u2014 " + RefusingText(state);
    } else if (state.backup) {
        status += ", backup sending";
    }
    status += ", universe " + PortAddressText(state.net, state.universe) + ", ";
    // DestinationText already includes sACN, so this branch returns before the sACN part is added
    // below. The nodes branch shows a count instead of that text and appends sACN itself.
    if (state.artnet != dxOutputChoice::Artnet::Nodes) {
        return status + "sending to " + DestinationText(state);
    }
    const std::string sacn = state.sacn ? "; sACN " + SacnText(state) : std::string();
    if (!state.nodesPortOpen) return status + "nodes: port 6454 in use" + sacn;
    const size_t count = state.nodeCount;
    return status + std::to_string(count) + (count == 1 ? " node" : " nodes") + sacn;
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", seconds);
    std::string shown = text;
    // Drops a zero decimal: 10 is printed as "10.0" and becomes "10 s", while 2.5 stays "2.5 s".
    // The size test keeps the subtraction from wrapping. The comparison expects a point as the
    // decimal mark, as in the C locale.
    if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0)
        shown.resize(shown.size() - 2);
    return shown + " s";
}

std::string SourceText(const dxHeardSource& s) {
    const bool sacn = s.protocol == dxHeardSource::Protocol::Sacn;
    std::string text = std::string(sacn ? "sACN " : "Art-Net ") + DottedQuad(s.address);
    if (!s.name.empty()) text += " \"" + s.name + "\"";
    // Art-Net sources get no priority here, whatever the field holds.
    if (sacn) text += " priority " + std::to_string(s.priority);
    if (s.hasSlots) text += ", slots " + AddressPrioritiesText(s.slots);
    if (!s.sendsData) text += " (announced; its data goes elsewhere)";
    return text;
}
