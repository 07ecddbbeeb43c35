#pragma once

#include <wx/string.h>

#include "dmx/DmxFrame.h"
#include "settings/UniverseTextUtf8.h"

// Reads the universe from its two-digit hexadecimal text. Only the first two
// places of the text's UTF-8 form are looked at (a character outside ASCII
// takes as many places as its UTF-8 bytes, one that UTF-8 cannot encode three);
// places that are not hexadecimal digits are passed over. Returns 0x200 plus the port address, or 0
// for a text that begins with "--", which gives no value.
int ParseUniverse(const wxString& text);

// The port address as exactly two uppercase hexadecimal digits ("FF" for 0x2FF).
wxString FormatUniverse(UniverseCode code);
