#pragma once

#include <cstdint>
#include <string>

// Platform-neutral forms of what the WinUSB and device-installation calls
// exchange. Each platform layer converts between these and its own types, so
// the device logic above it is one piece of code everywhere.

// An OS handle; -1 means "no handle".
typedef intptr_t dxHandle;
const dxHandle dxNoHandle = -1;

// A device-interface class identifier (same layout as a Windows GUID).
struct dxGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// The USB interface descriptor, as the interface settings query returns it.
struct dxInterfaceDescriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bInterfaceNumber;
    uint8_t bAlternateSetting;
    uint8_t bNumEndpoints;
    uint8_t bInterfaceClass;
    uint8_t bInterfaceSubClass;
    uint8_t bInterfaceProtocol;
    uint8_t iInterface;
};

// Pipe types, numbered as USB endpoint attributes number them.
enum dxPipeType { dxPipeControl = 0, dxPipeIsochronous = 1, dxPipeBulk = 2, dxPipeInterrupt = 3 };

struct dxPipeInformation {
    int pipeType;    // a dxPipeType
    uint8_t pipeId;  // endpoint address; bit 7 set for IN
    uint16_t maximumPacketSize;
    uint8_t interval;
};

// The 8-byte setup packet of a control transfer.
struct dxSetupPacket {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};

// Device-information type for the speed query, and the pipe policy for the
// transfer time-out, numbered as WinUSB numbers them.
const uint32_t dxDeviceSpeed = 1;
const uint32_t dxPipeTransferTimeout = 3;

// The text that names one device interface (a device path).
typedef std::string dxDevicePath;
