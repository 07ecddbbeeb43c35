#pragma once

#include "usb/UsbTypes.h"

// The device-installation calls the open path needs: find the present
// interfaces of a device-interface class, read one's device path, open that
// path, and the event and handle housekeeping around it. Each returns non-zero
// (or a handle other than dxNoHandle) on success.
struct dxDeviceLookupEntries {
    // The set of present devices with interfaces of the class.
    dxHandle (*GetClassDevices)(const dxGuid& interfaceClass);
    // Whether the set holds an interface of the class at `index`; `iface`
    // receives a reference to it that is valid while the set exists.
    int (*EnumInterface)(dxHandle set, const dxGuid& interfaceClass, int index, intptr_t* iface);
    int (*GetInterfacePath)(dxHandle set, intptr_t iface, dxDevicePath* path);
    void (*DestroySet)(dxHandle set);
    // Opens the device behind the path for reading and writing; on failure
    // `error` says why, in the system's words.
    dxHandle (*OpenDevicePath)(const dxDevicePath& path, std::string* error);
    void (*CloseDevice)(dxHandle file);
    dxHandle (*NewEvent)();
    void (*CloseEvent)(dxHandle event);
    // Converts "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" to a class identifier.
    int (*ClassFromString)(const char* text, dxGuid* interfaceClass);
    // Who the device behind a path is, without opening it: its USB serial
    // number and its port path ("1-1.2": bus, then the hub ports on the way),
    // each empty where the system does not tell. May be null: nothing is known.
    void (*IdentifyPath)(const dxDevicePath& path, std::string* serial, std::string* portPath);
};

// The process-wide lookup table, filled by the platform layer.
class dxDeviceLookupApi {
  public:
    dxDeviceLookupApi();
    dxDeviceLookupApi(const dxDeviceLookupApi&) = delete;
    dxDeviceLookupApi& operator=(const dxDeviceLookupApi&) = delete;

    static dxDeviceLookupApi& Instance();

    const dxDeviceLookupEntries& Entries() const { return m_entries; }

    // Puts other entries in place and returns the ones they replace (tests).
    dxDeviceLookupEntries ReplaceEntries(const dxDeviceLookupEntries& entries);

  private:
    dxDeviceLookupEntries m_entries;
};

// Provided by the platform layer.
dxDeviceLookupEntries PlatformDeviceLookup();
