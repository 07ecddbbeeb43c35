#pragma once

#include <cstdint>

// The maker's interfaces: each vendor/product pair has a device-interface
// class of its own, held as text.
struct dxDeviceClass {
    uint16_t vendorId;
    uint16_t productId;
    const char* interfaceClass;
};

// The class of a vendor/product pair, or null for a pair outside the table.
const dxDeviceClass* FindDeviceClass(uint16_t vendorId, uint16_t productId);

// The table itself, for platform layers that map classes back to devices.
const dxDeviceClass* DeviceClassTable(int* count);
