#pragma once

#include "usb/windows/WinUsbBinding.h"

// Binding a scripted or partial WinUsb.dll also rewrites the native entries
// that the process table's adaptors call. While this guard lives a test may
// do that; when it goes, the system's WinUsb.dll is bound again, even after a
// failed assertion.
class SystemWinUsbGuard {
  public:
    SystemWinUsbGuard() = default;
    SystemWinUsbGuard(const SystemWinUsbGuard&) = delete;
    SystemWinUsbGuard& operator=(const SystemWinUsbGuard&) = delete;
    ~SystemWinUsbGuard() {
        HMODULE module = LoadSystemWinUsb();
        dxWinUsbEntries entries;
        BindWinUsbEntries(module, GetProcAddress, &entries);
        if (module != nullptr) FreeLibrary(module);
    }
};
