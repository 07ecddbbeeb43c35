#pragma once

#include <string>

#include "dmx/DmxFrame.h"

// The universe text, without the GUI toolkit: for the headless bridge.

// Value of one hexadecimal digit; every other character gives 0.
int HexDigitValue(char c);

// ParseUniverse (UniverseText.h) on a UTF-8 text: the first two bytes are the
// first two places. Returns 0x200 plus the port address, or 0 for a text that
// begins with "--", which gives no value.
int ParseUniverseUtf8(const std::string& text);

// Whether ParseUniverseUtf8 read `text` as it reads: one or two hexadecimal
// digits and nothing else. "ZZ" or "1FF" give a value too (0x200 and 0x21F),
// but not the one that was meant: worth a warning.
bool IsPlainUniverseText(const std::string& text);

// Strict UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
bool IsUtf8(const std::string& text);

// Stored text as UTF-8: text that is not UTF-8 is taken byte by byte as
// Latin-1, as the dialog takes it, so no value is ever lost on the way in.
std::string StoredTextAsUtf8(const std::string& text);
