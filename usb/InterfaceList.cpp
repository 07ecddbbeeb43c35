/*
 * Lists the interfaces present for a vendor/product pair and picks apart and compares serial
 * numbers. The pair leads to a class text, the text to an identifier, and the identifier to a set
 * that is walked by index. If one of these steps fails, the list is empty.
 */
#include "usb/InterfaceList.h"

#include <cctype>

#include "usb/DeviceClasses.h"
#include "usb/DeviceLookupApi.h"

std::vector<dxPresentInterface> ListPresentInterfaces(unsigned short vendorId,
                                                      unsigned short productId) {
    std::vector<dxPresentInterface> present;
    const dxDeviceClass* deviceClass = FindDeviceClass(vendorId, productId);
    if (deviceClass == nullptr) return present;
    const dxDeviceLookupEntries& lookup = dxDeviceLookupApi::Instance().Entries();
    dxGuid interfaceClass = {};
    if (!lookup.ClassFromString(deviceClass->interfaceClass, &interfaceClass)) return present;
    const dxHandle set = lookup.GetClassDevices(interfaceClass);
    if (set == dxNoHandle) return present;
    intptr_t iface = 0;
    for (int index = 0; lookup.EnumInterface(set, interfaceClass, index, &iface); ++index) {
        dxPresentInterface one;
        // An interface without a readable path is skipped; the walk goes on.
        if (!lookup.GetInterfacePath(set, iface, &one.path)) continue;
        if (lookup.IdentifyPath != nullptr) {
            lookup.IdentifyPath(one.path, &one.serial, &one.portPath);
        }
        present.push_back(one);
    }
    // Destroyed only after the walk, since `iface` refers into the set.
    lookup.DestroySet(set);
    return present;
}

std::string SerialFromDevicePath(const std::string& path) {
    const size_t first = path.find('#');
    if (first == std::string::npos) return std::string();
    const size_t second = path.find('#', first + 1);
    if (second == std::string::npos) return std::string();
    const size_t third = path.find('#', second + 1);
    if (third == std::string::npos) return std::string();
    const std::string instance = path.substr(second + 1, third - second - 1);
    if (instance.find('&') != std::string::npos) return std::string();
    return instance;
}

bool SameSerial(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}
