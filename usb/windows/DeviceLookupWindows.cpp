// Device lookup through the device-installation functions: the present
// interfaces of a device-interface class, the device path of one of them, and
// the file handle WinUSB works on.

#include <windows.h>
// windows.h first: the others rely on its types.
#include <objbase.h>
#include <setupapi.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "usb/DeviceLookupApi.h"
#include "usb/InterfaceList.h"

namespace {

static_assert(sizeof(GUID) == sizeof(dxGuid), "dxGuid has the layout of a GUID");

// The set and the interface last enumerated in it, which the path query
// refers to.
struct InterfaceSet {
    HDEVINFO info;
    GUID interfaceClass;
    SP_DEVICE_INTERFACE_DATA current;
};

InterfaceSet* AsSet(dxHandle handle) {
    return reinterpret_cast<InterfaceSet*>(handle);
}

GUID ToGuid(const dxGuid& g) {
    GUID guid;
    std::memcpy(&guid, &g, sizeof(guid));
    return guid;
}

std::wstring Widen(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

std::string Narrow(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], n, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(n - 1));
    return utf8;
}

dxHandle GetClassDevices(const dxGuid& interfaceClass) {
    const GUID guid = ToGuid(interfaceClass);
    const HDEVINFO info = SetupDiGetClassDevsW(
        &guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE);
    if (info == INVALID_HANDLE_VALUE) return dxNoHandle;
    InterfaceSet* set = new (std::nothrow) InterfaceSet;
    if (set == nullptr) {
        SetupDiDestroyDeviceInfoList(info);
        return dxNoHandle;
    }
    set->info = info;
    set->interfaceClass = guid;
    std::memset(&set->current, 0, sizeof(set->current));
    return reinterpret_cast<dxHandle>(set);
}

int EnumInterface(dxHandle handle, const dxGuid&, int index, intptr_t* iface) {
    InterfaceSet* set = AsSet(handle);
    if (index < 0) return 0;
    std::memset(&set->current, 0, sizeof(set->current));
    set->current.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    if (!SetupDiEnumDeviceInterfaces(set->info, nullptr, &set->interfaceClass,
                                     static_cast<DWORD>(index), &set->current)) {
        return 0;
    }
    *iface = index;
    return 1;
}

// Asks for the detail record's size first, then reads the record.
int GetInterfacePath(dxHandle handle, intptr_t, dxDevicePath* path) {
    InterfaceSet* set = AsSet(handle);
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set->info, &set->current, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return 0;

    // Kept in DWORD-aligned storage, as the record's layout needs.
    std::vector<DWORD> storage;
    try {
        storage.resize((required + sizeof(DWORD) - 1) / sizeof(DWORD));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    // The size of the record's fixed part, which differs between 32- and
    // 64-bit builds.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set->info, &set->current, detail, required, &required,
                                          nullptr)) {
        return 0;
    }
    *path = Narrow(detail->DevicePath);
    return 1;
}

void DestroySet(dxHandle handle) {
    InterfaceSet* set = AsSet(handle);
    SetupDiDestroyDeviceInfoList(set->info);
    delete set;
}

dxHandle OpenDevicePath(const dxDevicePath& path, std::string* error) {
    const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) *error = "Windows error " + std::to_string(GetLastError());
    return reinterpret_cast<dxHandle>(file);  // INVALID_HANDLE_VALUE is dxNoHandle
}

void CloseDevice(dxHandle file) {
    if (file != dxNoHandle) CloseHandle(reinterpret_cast<HANDLE>(file));
}

// Manual reset, not signalled. Nothing waits on it.
dxHandle NewEvent() {
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event == nullptr ? dxNoHandle : reinterpret_cast<dxHandle>(event);
}

void CloseEvent(dxHandle event) {
    if (event != dxNoHandle) CloseHandle(reinterpret_cast<HANDLE>(event));
}

int ClassFromString(const char* text, dxGuid* interfaceClass) {
    CLSID clsid;
    if (CLSIDFromString(Widen(text).c_str(), &clsid) != NOERROR) return 0;
    std::memcpy(interfaceClass, &clsid, sizeof(clsid));
    return 1;
}

// The serial number is part of the device path; Windows tells no port path
// there.
void IdentifyPath(const dxDevicePath& path, std::string* serial, std::string* portPath) {
    *serial = SerialFromDevicePath(path);
    portPath->clear();
}

}  // namespace

dxDeviceLookupEntries PlatformDeviceLookup() {
    dxDeviceLookupEntries entries;
    entries.GetClassDevices = GetClassDevices;
    entries.EnumInterface = EnumInterface;
    entries.GetInterfacePath = GetInterfacePath;
    entries.DestroySet = DestroySet;
    entries.OpenDevicePath = OpenDevicePath;
    entries.CloseDevice = CloseDevice;
    entries.NewEvent = NewEvent;
    entries.CloseEvent = CloseEvent;
    entries.ClassFromString = ClassFromString;
    entries.IdentifyPath = IdentifyPath;
    return entries;
}
