#pragma once

#include "usb/UsbTypes.h"

// The nine WinUSB operations. Each returns non-zero on success. A platform
// layer fills the table; a null entry stands for an operation that is missing.
struct dxWinUsbEntries {
    int (*Initialize)(dxHandle file, dxHandle* winusb);
    int (*Free)(dxHandle winusb);
    int (*QueryInterfaceSettings)(dxHandle winusb, uint8_t alternateSetting,
                                  dxInterfaceDescriptor* descriptor);
    int (*QueryDeviceInformation)(dxHandle winusb, uint32_t informationType, uint32_t* bufferLength,
                                  void* buffer);
    int (*QueryPipe)(dxHandle winusb, uint8_t alternateInterface, uint8_t pipeIndex,
                     dxPipeInformation* pipe);
    int (*SetPipePolicy)(dxHandle winusb, uint8_t pipeId, uint32_t policyType, uint32_t valueLength,
                         void* value);
    int (*ReadPipe)(dxHandle winusb, uint8_t pipeId, uint8_t* buffer, uint32_t length,
                    uint32_t* transferred, void* overlapped);
    int (*WritePipe)(dxHandle winusb, uint8_t pipeId, uint8_t* buffer, uint32_t length,
                     uint32_t* transferred, void* overlapped);
    int (*ControlTransfer)(dxHandle winusb, dxSetupPacket setup, uint8_t* buffer, uint32_t length,
                           uint32_t* transferred, void* overlapped);
};

// The process-wide WinUSB table: bound by the platform layer when the
// program's static objects are built, released at process exit. Every wrapper
// answers false when its entry is missing.
class dxWinUsbApi {
  public:
    dxWinUsbApi();
    ~dxWinUsbApi();
    dxWinUsbApi(const dxWinUsbApi&) = delete;
    dxWinUsbApi& operator=(const dxWinUsbApi&) = delete;

    static dxWinUsbApi& Instance();

    bool Initialize(dxHandle file, dxHandle* winusb) const;
    bool Free(dxHandle winusb) const;
    bool QueryInterfaceSettings(dxHandle winusb, uint8_t alternateSetting,
                                dxInterfaceDescriptor* descriptor) const;
    bool QueryDeviceInformation(dxHandle winusb, uint32_t informationType, uint32_t* bufferLength,
                                void* buffer) const;
    bool QueryPipe(dxHandle winusb, uint8_t alternateInterface, uint8_t pipeIndex,
                   dxPipeInformation* pipe) const;
    bool SetPipePolicy(dxHandle winusb, uint8_t pipeId, uint32_t policyType, uint32_t valueLength,
                       void* value) const;
    bool ReadPipe(dxHandle winusb, uint8_t pipeId, uint8_t* buffer, uint32_t length,
                  uint32_t* transferred, void* overlapped) const;
    bool WritePipe(dxHandle winusb, uint8_t pipeId, uint8_t* buffer, uint32_t length,
                   uint32_t* transferred, void* overlapped) const;
    bool ControlTransfer(dxHandle winusb, dxSetupPacket setup, uint8_t* buffer, uint32_t length,
                         uint32_t* transferred, void* overlapped) const;

    bool IsLoaded() const { return m_module != nullptr; }

    // Puts other entries in place and returns the ones they replace. Tests use
    // this to run the device logic against a fake USB stack.
    dxWinUsbEntries ReplaceEntries(const dxWinUsbEntries& entries);

  private:
    dxWinUsbEntries m_entries;
    void* m_module;
};

// Provided by the platform layer: binds the entries and returns the module
// handle, or null (all entries null) when the USB stack cannot be had.
void* BindPlatformWinUsb(dxWinUsbEntries* entries);
void ReleasePlatformWinUsb(void* module);
