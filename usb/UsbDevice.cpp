/*
 * Builds command frames, exchanges them over the bulk pipes and reads the interface's identity
 * from the answer. Connect and ConnectPath open the device, then share StartAndIdentify, which
 * sends the vendor request before ReadInfo makes its first exchange. ReadInfo and ExchangeDmx both
 * go through Transact, which checks each reply before its payload is used.
 */
#include "usb/UsbDevice.h"

#include <cstring>

namespace {

const unsigned short kReplyFlag = 0x4000;
const unsigned short kCommandInfo = 0x0002;
const unsigned short kCommandDmx = 0x0300;

const int kInfoSize = 192;
const int kVersionTextOffset = 64;
const int kVersionTextSize = 128;

uint16_t ReadLe16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadLe32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void WriteLe16(unsigned char* p, uint16_t v) {
    p[0] = v & 0xFF;
    p[1] = v >> 8;
}

}  // namespace

dxUsbDevice::dxUsbDevice() : dxWinUsbDevice(0x02, 0x81), m_version(0), m_memoryBase(0) {}

int dxUsbDevice::Transact(unsigned short command, int length, const void* payload, void* reply,
                          int replyCapacity) {
    if (length < 0 || length > kMaxPayload) return -1;
    if (length != 0 && payload == nullptr) return -1;

    unsigned char frame[kMaxFrame];
    // The length counts the header too: command 0x0002 without payload goes out as 04 00 02 00.
    WriteLe16(frame, static_cast<uint16_t>(length + kFrameHeader));
    WriteLe16(frame + 2, command);
    if (length != 0) std::memcpy(frame + kFrameHeader, payload, length);

    if (BulkWrite(frame, length + kFrameHeader, 1000) != length + kFrameHeader) return -2;

    // The reply overwrites the request in the same buffer, which has room for the largest frame.
    const int received = BulkRead(frame, kMaxFrame, 1000);
    if (received < 0) return -3;
    if (received < kFrameHeader) return -4;
    if (ReadLe16(frame) != received) return -5;
    // A reply to 0x0300 must carry 0x4300.
    if (ReadLe16(frame + 2) != (command | kReplyFlag)) return -1;

    int payloadLength = received - kFrameHeader;
    if (reply != nullptr) {
        // A reply longer than the caller's buffer is cut, never overflows it.
        if (replyCapacity < payloadLength) payloadLength = replyCapacity < 0 ? 0 : replyCapacity;
        std::memcpy(reply, frame + kFrameHeader, payloadLength);
    }
    return payloadLength;
}

bool dxUsbDevice::Connect(unsigned short vendorId, unsigned short productId, int index) {
    if (Open(vendorId, productId, index) < 0) return false;
    return StartAndIdentify();
}

bool dxUsbDevice::ConnectPath(const dxDevicePath& path) {
    if (OpenPath(path) < 0) return false;
    return StartAndIdentify();
}

bool dxUsbDevice::StartAndIdentify() {
    if (!VendorRequest(1, 0, 1000) || !ReadInfo()) {
        // Closed on failure, so a device that opened but did not answer is not left open.
        Close();
        return false;
    }
    return true;
}

bool dxUsbDevice::ReadInfo() {
    // Zero-filled, so a short reply leaves the fields beyond it at zero rather
    // than at whatever the stack held.
    unsigned char info[kInfoSize] = {};
    // A reply with an empty payload (0) counts as failure too, and both fields keep their old
    // values.
    if (Transact(kCommandInfo, 0, nullptr, info, kInfoSize) <= 0) return false;

    m_memoryBase = ReadLe32(info + 24);
    m_version = ParseVersion(info + kVersionTextOffset, kVersionTextSize);
    return true;
}

int32_t dxUsbDevice::ParseVersion(const unsigned char* text, int textLength) {
    const void* dot = std::memchr(text, '.', textLength);
    if (dot == nullptr) return 0;
    const int p = static_cast<int>(static_cast<const unsigned char*>(dot) - text);
    if (p <= 4) return 0;

    // For "FW v12.34" the dot is at 6, so places 4, 5, 7 and 8 give 0x1234.
    const int places[4] = {p - 2, p - 1, p + 1, p + 2};
    int32_t version = 0;
    for (int place : places) {
        // The shift happens even for a non-digit, which leaves a 0 in its place: " 1.5" after
        // other text gives 0x0150.
        version <<= 4;
        if (place < textLength && text[place] >= '0' && text[place] <= '9') {
            version += text[place] - '0';
        }
    }
    return version;
}

// `in` needs room for kMaxPayload bytes unless it is null, whatever `length` is.
int dxUsbDevice::ExchangeDmx(const void* out, int length, void* in) {
    return Transact(kCommandDmx, length, out, in, kMaxPayload);
}
