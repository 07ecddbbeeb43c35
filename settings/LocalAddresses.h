#pragma once

#include <cstdint>

#include <wx/arrstr.h>
#include <wx/string.h>

// Fills `addresses` with up to `capacity` IPv4 addresses of this machine in
// network byte order, in the system's order, leaving out 127.0.0.1. The array
// is zero-filled first. Returns how many were written; 0 when the system's
// table cannot be had. With `netmasks`, each address's netmask goes there,
// likewise. (Platform-specific; see linux/ and windows/.)
int GetLocalIPv4Addresses(uint32_t* addresses, unsigned capacity, uint32_t* netmasks = nullptr);

// The platform-independent half of GetLocalIPv4Addresses: examines the first
// min(capacity, tableCount) rows of `table` (network byte order) and copies
// every one that is not exactly 127.0.0.1. Rows beyond the capacity are never
// looked at, even when a 127.0.0.1 row left room.
// `tableMasks` and `netmasks`, when given, carry each row's netmask along.
int SelectLocalAddresses(const uint32_t* table, unsigned tableCount, uint32_t* addresses,
                         unsigned capacity, const uint32_t* tableMasks = nullptr,
                         uint32_t* netmasks = nullptr);

// Dotted-decimal text of an address in host byte order (first octet highest).
wxString FormatIPv4(uint32_t address);

// The classful directed broadcast address of `address` (host byte order):
// class A a.255.255.255 (first octet 0 to 126), class B a.b.255.255 (128 to 191),
// class C a.b.c.255 (192 to 223). Loopback (127) and 224 and above have none:
// returns false.
bool ClassfulBroadcast(uint32_t address, uint32_t* broadcast);

// The directed broadcast address of the network of `address` with `netmask`
// (host byte order): the address with every host bit set. A netmask of 0
// (not known) falls back to the classful one. Loopback, multicast and
// networks of one or two addresses (/31, /32) have none: false.
bool DirectedBroadcast(uint32_t address, uint32_t netmask, uint32_t* broadcast);

// Appends the offered destinations: "127.0.0.1", "255.255.255.255", then the
// directed broadcast address of each of the `count` local addresses (network
// byte order) in order, from its netmask in `netmasks` (network byte order;
// without them, classful). Duplicates stay.
void AppendAddressChoices(wxArrayString* choices, const uint32_t* addresses, int count,
                          const uint32_t* netmasks = nullptr);
