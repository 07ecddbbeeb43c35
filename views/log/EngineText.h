#pragma once

#include <string>
#include <vector>

#include "bridge/EngineState.h"
#include "dmx/PortAddress.h"

// An engine's state in words, for the log, systemd's status line, the status
// socket and the monitor.

// "2.5 s", "10 s".
std::string SecondsText(double seconds);

// Where the frames go: the Art-Net destination, sACN, or both.
std::string DestinationText(const dxEngineState& state);
// The Art-Net part alone.
std::string ArtnetDestinationText(const dxEngineState& state);
// Where sACN goes ("universe 6 to 239.255.0.6 (multicast) port 5568");
// empty without sACN.
std::string SacnText(const dxEngineState& state);
// Where the frames go, in words, for the status: as DestinationText, and
// says when there are no nodes to send to.
std::string Summary(const dxEngineSnapshot& snapshot);
// The outputs whose datagrams the system refuses now, with its reason
// ("sACN: Network is unreachable"); empty while they go out.
std::string RefusingText(const dxEngineState& state);

// Another source of the universe: "sACN 10.0.0.5 \"Panel\" priority 100,
// slots 97-512:100"; "Art-Net 10.0.0.7 \"Node 1\"".
std::string SourceText(const dxHeardSource& source);

// The one-line state that systemd shows ("Connected, universe 05, 2 nodes").
std::string ServiceStatus(const dxEngineState& state);

// What a backup says while it sends without having heard a primary since
// it started.
extern const char* const kNoPrimaryHeard;
// What a backup says while it cannot listen for its primary's sACN.
extern const char* const kCannotHear;
// What a backup says while another host sends with its CID.
extern const char* const kCidClash;
