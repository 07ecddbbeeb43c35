#pragma once

#include <cstdint>
#include <string>

// Whether this machine's routing table has a route to `address` (host byte
// order): a default route, or one whose network holds it. Linux only (from
// /proc); elsewhere the answer is yes, as it cannot be told.
bool HasRouteTo(uint32_t address);

// The same, read from a text in the form of /proc/net/route: for tests.
bool HasRouteTo(uint32_t address, const std::string& procNetRoute);
