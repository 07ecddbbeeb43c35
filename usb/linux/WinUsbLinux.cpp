// The WinUSB table over libusb-1.0.

#include <cstring>

#include "usb/WinUsbApi.h"
#include "usb/linux/LibusbHandles.h"

namespace {

// The table's control call carries no time-out argument, so this one applies to each control
// transfer; SetPipePolicy changes only the per-pipe values.
const unsigned int kControlTimeoutMs = 5000;
// Every pipe starts with a time-out, so no transfer can block for ever, even
// on a pipe that the interface does not list as bulk (no policy is set for it).
const unsigned int kDefaultPipeTimeoutMs = 1000;
// Claim and release must name the same interface. FindSetting reads the first interface of the
// configuration to match.
const int kInterfaceNumber = 0;

// WinUSB's speed codes.
const uint8_t kLowSpeed = 1;
const uint8_t kFullSpeed = 2;
const uint8_t kHighSpeed = 3;

// Claims the interface and returns a record that Free must delete. The record borrows the file,
// which has to stay open until then. On failure winusb is left untouched, so the caller's handle
// keeps its earlier value.
int Initialize(dxHandle file, dxHandle* winusb) {
    LibusbFile* f = AsFile(file);
    if (f == nullptr) return 0;
    // A kernel driver bound to the interface is detached for as long as we
    // hold it, and libusb gives the interface back to it on release.
    libusb_set_auto_detach_kernel_driver(f->device, 1);
    // Claiming before allocating means that a refusal leaves nothing to undo.
    if (libusb_claim_interface(f->device, kInterfaceNumber) != LIBUSB_SUCCESS) return 0;

    LibusbInterface* iface = new LibusbInterface;
    iface->file = f;
    for (unsigned int& timeout : iface->pipeTimeoutMs) timeout = kDefaultPipeTimeoutMs;
    *winusb = reinterpret_cast<dxHandle>(iface);
    return 1;
}

int Free(dxHandle winusb) {
    LibusbInterface* iface = AsInterface(winusb);
    if (iface == nullptr) return 0;
    // Releasing needs the device still open, so this must run before CloseDevice. The file itself
    // is left for its owner to close.
    libusb_release_interface(iface->file->device, kInterfaceNumber);
    delete iface;
    return 1;
}

// Interface 0 of the active configuration, at the given alternate setting.
const libusb_interface_descriptor* FindSetting(libusb_device_handle* device, uint8_t alternate,
                                               libusb_config_descriptor** config) {
    // On success the caller must free config, and only after its last use of the returned setting,
    // which points into it. On a null result there is nothing to free.
    if (libusb_get_active_config_descriptor(libusb_get_device(device), config) != 0) {
        return nullptr;
    }
    // The alternate setting serves as an array index here: with num_altsetting 1, only 0 passes.
    if ((*config)->bNumInterfaces < 1 || alternate >= (*config)->interface[0].num_altsetting) {
        libusb_free_config_descriptor(*config);
        *config = nullptr;
        return nullptr;
    }
    return &(*config)->interface[0].altsetting[alternate];
}

int QueryInterfaceSettings(dxHandle winusb, uint8_t alternate, dxInterfaceDescriptor* out) {
    LibusbInterface* iface = AsInterface(winusb);
    if (iface == nullptr) return 0;
    libusb_config_descriptor* config = nullptr;
    const libusb_interface_descriptor* d = FindSetting(iface->file->device, alternate, &config);
    if (d == nullptr) return 0;
    *out = {d->bLength,       d->bDescriptorType, d->bInterfaceNumber,   d->bAlternateSetting,
            d->bNumEndpoints, d->bInterfaceClass, d->bInterfaceSubClass, d->bInterfaceProtocol,
            d->iInterface};
    // The fields have been copied into out by now, so the descriptor's memory can go.
    libusb_free_config_descriptor(config);
    return 1;
}

// Answers only the speed query and needs room for one byte, whose length it writes back.
int QueryDeviceInformation(dxHandle winusb, uint32_t type, uint32_t* length, void* buffer) {
    LibusbInterface* iface = AsInterface(winusb);
    if (iface == nullptr || type != dxDeviceSpeed || *length < 1) return 0;
    const int speed = libusb_get_device_speed(libusb_get_device(iface->file->device));
    // Full speed is also the answer when libusb does not know the speed. Anything faster than high
    // speed is reported as high, as the codes end there.
    uint8_t code = kFullSpeed;
    if (speed == LIBUSB_SPEED_LOW) code = kLowSpeed;
    if (speed >= LIBUSB_SPEED_HIGH) code = kHighSpeed;
    *static_cast<uint8_t*>(buffer) = code;
    *length = 1;
    return 1;
}

int QueryPipe(dxHandle winusb, uint8_t alternate, uint8_t index, dxPipeInformation* pipe) {
    LibusbInterface* iface = AsInterface(winusb);
    if (iface == nullptr) return 0;
    libusb_config_descriptor* config = nullptr;
    const libusb_interface_descriptor* d = FindSetting(iface->file->device, alternate, &config);
    if (d == nullptr) return 0;
    int found = 0;
    // An index past the last endpoint is a failure, but still has to reach the free below, hence
    // the flag instead of an early return.
    if (index < d->bNumEndpoints) {
        const libusb_endpoint_descriptor& e = d->endpoint[index];
        // The low two bits of bmAttributes hold the transfer type; the rest is masked off so that
        // the value can be compared with dxPipeBulk.
        pipe->pipeType = e.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
        pipe->pipeId = e.bEndpointAddress;
        pipe->maximumPacketSize = e.wMaxPacketSize;
        pipe->interval = e.bInterval;
        found = 1;
    }
    libusb_free_config_descriptor(config);
    return found;
}

// Accepts only a transfer time-out given as four bytes; other policies are refused.
int SetPipePolicy(dxHandle winusb, uint8_t pipeId, uint32_t policy, uint32_t length, void* value) {
    LibusbInterface* iface = AsInterface(winusb);
    if (iface == nullptr || policy != dxPipeTransferTimeout || length != sizeof(uint32_t)) {
        return 0;
    }
    // The direction bit selects the half of the array: pipe 0x02 uses slot 2 and pipe 0x81 uses
    // slot 17. The value is copied bytewise, so it need not be aligned.
    std::memcpy(&iface->pipeTimeoutMs[PipeSlot(pipeId)], value, sizeof(uint32_t));
    return 1;
}

// A synchronous bulk transfer, ended by a short packet or a full buffer, and
// bounded by the pipe's time-out.
int BulkTransfer(dxHandle winusb, uint8_t pipeId, uint8_t* buffer, uint32_t length,
                 uint32_t* transferred) {
    LibusbInterface* iface = AsInterface(winusb);
    if (iface == nullptr) return 0;
    int actual = 0;
    const int r =
        libusb_bulk_transfer(iface->file->device, pipeId, buffer, static_cast<int>(length), &actual,
                             iface->pipeTimeoutMs[PipeSlot(pipeId)]);
    // The count is stored even when the transfer failed, for instance after a time-out that came
    // with part of the data; the result is still 0 then.
    if (transferred != nullptr) *transferred = static_cast<uint32_t>(actual);
    return r == LIBUSB_SUCCESS ? 1 : 0;
}

int ReadPipe(dxHandle winusb, uint8_t pipeId, uint8_t* buffer, uint32_t length,
             uint32_t* transferred, void*) {
    // Setting the direction bit makes this a read whichever form the id has: 0x01 and 0x81 both
    // use endpoint 0x81 and its time-out in slot 17.
    return BulkTransfer(winusb, pipeId | 0x80, buffer, length, transferred);
}

int WritePipe(dxHandle winusb, uint8_t pipeId, uint8_t* buffer, uint32_t length,
              uint32_t* transferred, void*) {
    // Clearing the direction bit makes this a write, with a time-out from slots 0 to 15.
    return BulkTransfer(winusb, pipeId & 0x7F, buffer, length, transferred);
}

int ControlTransfer(dxHandle winusb, dxSetupPacket setup, uint8_t* buffer, uint32_t length,
                    uint32_t* transferred, void*) {
    LibusbInterface* iface = AsInterface(winusb);
    // The setup packet's length decides how much is moved, so the buffer must hold at least that
    // much. A request without data may pass a null buffer, as VendorRequest does.
    if (iface == nullptr || (setup.length > 0 && (buffer == nullptr || length < setup.length))) {
        return 0;
    }
    const int r =
        libusb_control_transfer(iface->file->device, setup.requestType, setup.request, setup.value,
                                setup.index, buffer, setup.length, kControlTimeoutMs);
    // libusb returns the number of bytes moved or a negative error code, so 0 is a success.
    if (r < 0) return 0;
    if (transferred != nullptr) *transferred = static_cast<uint32_t>(r);
    return 1;
}

// Stands for the loaded module: libusb itself is linked in, and each lookup
// makes its own context.
int g_moduleToken;

}  // namespace

// The caller owns the context and must end it with libusb_exit; null means that libusb failed to
// start.
libusb_context* NewLibusbContext() {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) return nullptr;
    return context;
}

void* BindPlatformWinUsb(dxWinUsbEntries* entries) {
    entries->Initialize = Initialize;
    entries->Free = Free;
    entries->QueryInterfaceSettings = QueryInterfaceSettings;
    entries->QueryDeviceInformation = QueryDeviceInformation;
    entries->QueryPipe = QueryPipe;
    entries->SetPipePolicy = SetPipePolicy;
    entries->ReadPipe = ReadPipe;
    entries->WritePipe = WritePipe;
    entries->ControlTransfer = ControlTransfer;
    // The address serves only as a non-null value, since null would mean that the USB stack is
    // missing.
    return &g_moduleToken;
}

// Nothing to release: the token is static, and each context is ended by the code that holds it.
void ReleasePlatformWinUsb(void*) {}
