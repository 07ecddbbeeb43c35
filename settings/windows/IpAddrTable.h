#pragma once

#include <winsock2.h>
// winsock2.h before the others, which would pull in the older winsock.h.
#include <iphlpapi.h>
#include <windows.h>

#include <cstdint>

// The signature of GetIpAddrTable, so that tests can put a scripted table in
// its place.
typedef DWORD(WINAPI* dxIpAddrTableFunction)(PMIB_IPADDRTABLE table, PULONG size, BOOL order);

// GetLocalIPv4Addresses over the given table function: asks for the table in
// at most five calls, growing the buffer to the size each call reports.
int GetLocalIPv4AddressesFrom(dxIpAddrTableFunction getTable, uint32_t* addresses,
                              unsigned capacity, uint32_t* netmasks = nullptr);
