#pragma once

#include <libusb.h>

#include <cstdint>

#include "usb/UsbTypes.h"

// What the Linux layer's handles point at. A "file" is an opened device with
// the libusb context it was found in; a "WinUSB handle" is that device with
// interface 0 claimed and the per-pipe transfer time-outs.
struct LibusbFile {
    libusb_context* context;
    libusb_device_handle* device;
};

struct LibusbInterface {
    LibusbFile* file;
    unsigned int pipeTimeoutMs[32];  // by endpoint number, OUT 0-15, IN 16-31
};

inline LibusbFile* AsFile(dxHandle handle) {
    return handle == dxNoHandle ? nullptr : reinterpret_cast<LibusbFile*>(handle);
}

inline LibusbInterface* AsInterface(dxHandle handle) {
    return handle == dxNoHandle ? nullptr : reinterpret_cast<LibusbInterface*>(handle);
}

inline int PipeSlot(uint8_t pipeId) {
    return (pipeId & 0x0F) + ((pipeId & 0x80) ? 16 : 0);
}

// A libusb context of its own for each lookup and each opened device: a fresh
// context enumerates the devices present now, without waiting for hot-plug
// events to reach a long-lived one.
libusb_context* NewLibusbContext();
