/*
 * Maps a USB vendor/product pair to its device-interface class by searching one constant table, so
 * the pointers handed out stay valid as long as the program runs.
 */
#include "usb/DeviceClasses.h"

namespace {

const dxDeviceClass kDeviceClasses[] = {
    {0x1781, 0x0B40, "{8958a8e4-7dbc-45da-99e8-399f0eb55e45}"},
    {0x1781, 0x0B42, "{5b6a2285-e725-4892-b54d-37b7e784a821}"},
    {0x1781, 0x0B44, "{85359644-f9e2-48e4-bef9-2a92feb132bf}"},
    {0x1781, 0x0B49, "{6ad13820-189c-4adb-97a7-a76338dd37b8}"},
};

const int kDeviceClassCount = sizeof(kDeviceClasses) / sizeof(kDeviceClasses[0]);

}  // namespace

const dxDeviceClass* FindDeviceClass(uint16_t vendorId, uint16_t productId) {
    // Both ids form one key: 0x1781 and 0x0B42 give 0x17810B42.
    const uint32_t key = (uint32_t(vendorId) << 16) | productId;
    for (const dxDeviceClass& entry : kDeviceClasses) {
        if (((uint32_t(entry.vendorId) << 16) | entry.productId) == key) return &entry;
    }
    return nullptr;
}

const dxDeviceClass* DeviceClassTable(int* count) {
    *count = kDeviceClassCount;
    return kDeviceClasses;
}
