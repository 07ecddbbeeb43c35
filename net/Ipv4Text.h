#pragma once

#include <cstdint>
#include <string>

// Reads exactly four dot-separated decimal numbers of 0 to 255 ("10.0.0.255")
// into `address` (host byte order, first number highest). Anything else,
// spaces and leading signs included, is not a dotted quad and gives false.
// No name look-up is ever involved.
bool ParseDottedQuad(const std::string& text, uint32_t* address);

// "a.b.c.d" of an address in host byte order.
std::string DottedQuad(uint32_t address);
