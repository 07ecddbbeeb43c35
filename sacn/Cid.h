#pragma once

#include <string>

#include "sacn/E131Packet.h"

// A new component identifier: a random RFC 4122 UUID (version 4).
dxCid NewCid();
// "a0a1a2a3-a4a5-46a7-..." and back; false for other text.
std::string CidText(const dxCid& cid);
bool ParseCidText(const std::string& text, dxCid* cid);

// The CID kept in the file `path`, made and written there on first use, so
// that receivers see the same source across restarts. False (with a new
// CID all the same) when the file can be neither read nor written.
bool LoadOrCreateCid(const std::string& path, dxCid* cid);
