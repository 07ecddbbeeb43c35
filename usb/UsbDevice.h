#pragma once

#include <cstdint>

#include "usb/WinUsbDevice.h"

// The interface's framed command protocol over its two bulk pipes. Every
// command goes out as one frame (length, code, payload; little-endian) and is
// answered by one frame whose code is the request's code with bit 14 set.
class dxUsbDevice : public dxWinUsbDevice {
  public:
    static const int kMaxPayload = 512;
    static const int kFrameHeader = 4;
    static const int kMaxFrame = kMaxPayload + kFrameHeader;

    dxUsbDevice();

    // One framed exchange. Returns the payload bytes delivered to `reply`
    // (cut to `replyCapacity`), or the reply's payload length when `reply` is
    // null. Errors:
    //  -1 request refused (bad length, missing payload) or reply to another command
    //  -2 bulk write failed   -3 bulk read failed
    //  -4 reply shorter than 4 bytes   -5 length field differs from bytes received
    int Transact(unsigned short command, int length, const void* payload, void* reply,
                 int replyCapacity);

    // Opens, starts (vendor request 1) and identifies the interface; on false
    // the device is closed.
    bool Connect(unsigned short vendorId, unsigned short productId, int index);
    // The same for the interface behind a device path.
    bool ConnectPath(const dxDevicePath& path);
    bool ReadInfo();

    int ExchangeDmx(const void* out, int length, void* in);

    int32_t Version() const { return m_version; }
    uint32_t MemoryBase() const { return m_memoryBase; }

    // The BCD version from the 128-character version text: two digits before
    // its first "." and two after; 0 when the first "." is at index 4 or less
    // or missing. Places past the end of the text count as non-digits.
    static int32_t ParseVersion(const unsigned char* text, int textLength);

  private:
    bool StartAndIdentify();

    int32_t m_version;
    uint32_t m_memoryBase;
};
