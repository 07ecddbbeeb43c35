#pragma once

#include <cstddef>
#include <string>

// Text that came off the network, made safe to show: every byte outside
// printable ASCII becomes '?', and at most `maxChars` characters are kept.
// A name such as "x\nFAKE" or "\x1b[2J" can then neither start a log line
// of its own nor steer a terminal.
std::string PrintableAscii(const std::string& raw, size_t maxChars);

// A log line made safe for a terminal or the journal: control characters
// (C0 and DEL) are written as \xNN; everything else is kept, UTF-8 included.
std::string EscapeControlCharacters(const std::string& line);
