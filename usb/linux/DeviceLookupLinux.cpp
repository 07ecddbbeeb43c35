// Device lookup over libusb: a device-interface class stands for the
// vendor/product pair that the identification table gives it, and a device
// path is the device's usbfs node, /dev/bus/usb/BBB/DDD.

#include <dirent.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "usb/DeviceClasses.h"
#include "usb/DeviceLookupApi.h"
#include "usb/linux/LibusbHandles.h"

namespace {

// Owns its context and the device list. The pointers in matches are borrowed: they stay valid
// through the references the list holds, so they must not be used after DestroySet.
struct DeviceSet {
    libusb_context* context;
    libusb_device** list;
    std::vector<libusb_device*> matches;  // present devices of the class, in bus order
};

// Comparing raw bytes works because the fields of dxGuid fill it without padding.
bool SameGuid(const dxGuid& a, const dxGuid& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Parses the braced text form and writes to out only when all eleven fields were read. For
// example, {00112233-4455-6677-8899-aabbccddeeff} gives data1 0x00112233, data2 0x4455, data3
// 0x6677 and data4 the bytes 88 99 aa bb cc dd ee ff.
int ClassFromString(const char* text, dxGuid* out) {
    unsigned int d1, d2, d3, b[8];
    if (std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1],
                    &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 11) {
        return 0;
    }
    out->data1 = d1;
    out->data2 = static_cast<uint16_t>(d2);
    out->data3 = static_cast<uint16_t>(d3);
    for (int i = 0; i < 8; ++i) out->data4[i] = static_cast<uint8_t>(b[i]);
    return 1;
}

// The vendor/product pair whose class this is; false for a class we do not know.
bool DeviceOfClass(const dxGuid& interfaceClass, uint16_t* vendorId, uint16_t* productId) {
    int count = 0;
    const dxDeviceClass* table = DeviceClassTable(&count);
    for (int i = 0; i < count; ++i) {
        dxGuid guid;
        // The parse must come first: when it fails, guid is unset and the comparison is skipped.
        // The first matching row wins.
        if (ClassFromString(table[i].interfaceClass, &guid) && SameGuid(guid, interfaceClass)) {
            *vendorId = table[i].vendorId;
            *productId = table[i].productId;
            return true;
        }
    }
    return false;
}

// Returns a set that the caller must pass to DestroySet. An unknown class gives an empty set, not
// dxNoHandle, so the search then ends in EnumInterface; dxNoHandle means that libusb could not
// start or list devices.
dxHandle GetClassDevices(const dxGuid& interfaceClass) {
    uint16_t vendorId = 0, productId = 0;
    const bool known = DeviceOfClass(interfaceClass, &vendorId, &productId);

    DeviceSet* set = new DeviceSet{NewLibusbContext(), nullptr, {}};
    // A failed listing leaves no list to free, so only the context, if there is one, and the set
    // are undone.
    if (set->context == nullptr || libusb_get_device_list(set->context, &set->list) < 0) {
        if (set->context != nullptr) libusb_exit(set->context);
        delete set;
        return dxNoHandle;
    }
    // The list ends with a null pointer. For an unknown class the loop is skipped, which leaves
    // matches empty.
    for (libusb_device** d = set->list; known && *d != nullptr; ++d) {
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(*d, &descriptor) != 0) continue;
        if (descriptor.idVendor == vendorId && descriptor.idProduct == productId) {
            set->matches.push_back(*d);
        }
    }
    // libusb lists devices in no fixed order; number them by bus and address
    // so that an index always means the same device.
    std::sort(set->matches.begin(), set->matches.end(), [](libusb_device* a, libusb_device* b) {
        // Pairs compare by bus first, then by address: devices at 2/3, 1/7 and 1/4 get the indexes
        // 2, 1 and 0.
        return std::make_pair(libusb_get_bus_number(a), libusb_get_device_address(a)) <
               std::make_pair(libusb_get_bus_number(b), libusb_get_device_address(b));
    });
    return reinterpret_cast<dxHandle>(set);
}

// The interface value handed back is just the index into matches, so it has a meaning only
// together with this set.
int EnumInterface(dxHandle handle, const dxGuid&, int index, intptr_t* iface) {
    DeviceSet* set = reinterpret_cast<DeviceSet*>(handle);
    if (index < 0 || index >= static_cast<int>(set->matches.size())) return 0;
    *iface = index;
    return 1;
}

int GetInterfacePath(dxHandle handle, intptr_t iface, dxDevicePath* path) {
    DeviceSet* set = reinterpret_cast<DeviceSet*>(handle);
    // Expects a value that EnumInterface accepted; at() throws for one outside the list.
    libusb_device* device = set->matches.at(static_cast<size_t>(iface));
    // Bus and address are single bytes, so the text is 20 characters, such as
    // /dev/bus/usb/001/004, plus the terminator.
    char text[32];
    std::snprintf(text, sizeof(text), "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(device),
                  libusb_get_device_address(device));
    *path = text;
    return 1;
}

void DestroySet(dxHandle handle) {
    DeviceSet* set = reinterpret_cast<DeviceSet*>(handle);
    // The list goes before the context it came from; the 1 also drops the reference it holds on
    // each device.
    libusb_free_device_list(set->list, 1);
    libusb_exit(set->context);
    delete set;
}

// Finds the device again from the numbers in its path, in a new context, so a path outlives the
// set it was read from. On success the returned handle owns both the context and the opened device
// until CloseDevice.
dxHandle OpenDevicePath(const dxDevicePath& path, std::string* error) {
    unsigned int bus = 0, address = 0;
    if (std::sscanf(path.c_str(), "/dev/bus/usb/%3u/%3u", &bus, &address) != 2) {
        *error = "not a USB device path";
        return dxNoHandle;
    }
    libusb_context* context = NewLibusbContext();
    if (context == nullptr) {
        *error = "libusb could not start";
        return dxNoHandle;
    }
    libusb_device** list = nullptr;
    libusb_device_handle* opened = nullptr;
    *error = "the device is gone";
    if (libusb_get_device_list(context, &list) >= 0) {
        // The error text set above stays in place if no device in the list has this bus and
        // address.
        for (libusb_device** d = list; *d != nullptr; ++d) {
            if (libusb_get_bus_number(*d) == bus && libusb_get_device_address(*d) == address) {
                const int result = libusb_open(*d, &opened);
                if (result != 0) {
                    opened = nullptr;
                    *error = std::string(libusb_strerror(static_cast<libusb_error>(result))) +
                             " (" + libusb_error_name(result) + ")";
                }
                // A bus and address name one device, so the search ends here even when opening it
                // failed.
                break;
            }
        }
        // Dropping the list's references does not disturb an opened device, since libusb_open
        // takes its own.
        libusb_free_device_list(list, 1);
    }
    if (opened == nullptr) {
        libusb_exit(context);
        return dxNoHandle;
    }
    return reinterpret_cast<dxHandle>(new LibusbFile{context, opened});
}

void CloseDevice(dxHandle file) {
    LibusbFile* f = AsFile(file);
    if (f == nullptr) return;
    // The device must be closed before its context is shut down, and the record is deleted last
    // because it holds both.
    libusb_close(f->device);
    libusb_exit(f->context);
    delete f;
}

// Nothing waits on the event here; an eventfd keeps it a real, closable handle.
dxHandle NewEvent() {
    const int fd = eventfd(0, EFD_CLOEXEC);
    return fd < 0 ? dxNoHandle : fd;
}

void CloseEvent(dxHandle event) {
    if (event != dxNoHandle) close(static_cast<int>(event));
}

// One line of a sysfs attribute, without its newline; empty when absent.
std::string ReadAttribute(const std::string& device, const char* name) {
    std::ifstream file(device + "/" + name);
    std::string line;
    std::getline(file, line);
    return line;
}

// The kernel names a USB device in sysfs by its port path ("1-1.2"), and
// keeps its serial number there, so that neither needs the device opened.
void IdentifyPath(const dxDevicePath& path, std::string* serial, std::string* portPath) {
    // Clearing both results first means that each early return, or a search without a match,
    // leaves them empty.
    serial->clear();
    portPath->clear();
    unsigned int bus = 0, address = 0;
    if (std::sscanf(path.c_str(), "/dev/bus/usb/%3u/%3u", &bus, &address) != 2) return;
    const std::string root = "/sys/bus/usb/devices";
    DIR* dir = opendir(root.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Devices only: "usb1" is a root hub, "1-1:1.0" an interface.
        if (name.empty() || name[0] == '.' || name.find(':') != std::string::npos ||
            name.compare(0, 3, "usb") == 0) {
            continue;
        }
        const std::string device = root + "/" + name;
        // The values are compared as numbers because the path pads them with zeros and sysfs does
        // not: 001/005 matches busnum 1 and devnum 5. An absent attribute reads as 0.
        if (std::strtoul(ReadAttribute(device, "busnum").c_str(), nullptr, 10) != bus ||
            std::strtoul(ReadAttribute(device, "devnum").c_str(), nullptr, 10) != address) {
            continue;
        }
        *serial = ReadAttribute(device, "serial");
        *portPath = name;
        break;
    }
    closedir(dir);
}

}  // namespace

// Fills the lookup table with the functions above; the rest of the program reaches them only
// through these pointers, so a new entry needs its line here.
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
