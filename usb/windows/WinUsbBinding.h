#pragma once

#include <windows.h>

#include "usb/WinUsbApi.h"

// How an entry's address is looked up in the loaded module; GetProcAddress in
// the program, a stand-in in tests that need an export to be missing.
typedef FARPROC(WINAPI* dxProcLookup)(HMODULE module, LPCSTR name);

// Looks up the nine WinUSB exports of `module` in their fixed order and fills
// `entries`: an export that is missing leaves its entry null, so its wrapper
// answers false.
void BindWinUsbEntries(HMODULE module, dxProcLookup lookup, dxWinUsbEntries* entries);

// Loads WinUsb.dll from the system folder only; null when it is not there.
HMODULE LoadSystemWinUsb();
