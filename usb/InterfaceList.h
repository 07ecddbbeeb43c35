#pragma once

#include <string>
#include <vector>

#include "usb/UsbTypes.h"

// One interface that is present, and who it is, learned without opening it.
struct dxPresentInterface {
    dxDevicePath path;
    std::string serial;    // the USB serial number; empty without one
    std::string portPath;  // "1-1.2": the bus, then the hub ports; empty where unknown
};

// The present interfaces of a vendor/product pair, in the lookup's order
// (by bus and device number on Linux).
std::vector<dxPresentInterface> ListPresentInterfaces(unsigned short vendorId,
                                                      unsigned short productId);

// The serial number inside a Windows device path
// ("\\?\usb#vid_1781&pid_0b42#SERIAL#{class}"): its third part, unless that
// is an instance id Windows made up for a device without a serial number
// (those hold '&'). Empty when there is none.
std::string SerialFromDevicePath(const std::string& path);

// Serial numbers compare without regard to ASCII case: Windows writes
// device paths in lower case.
bool SameSerial(const std::string& a, const std::string& b);
