/*
 * Keeps the process's one table of WinUSB entries and the module that came with it. The
 * constructor binds the table, the destructor releases the module, and the wrappers in between
 * forward each call to its entry. A missing entry and a failed call both come back as false, so
 * callers cannot tell them apart.
 */
#include "usb/WinUsbApi.h"

#include <cstring>

namespace {

// Built during static initialisation, before any dialog exists.
dxWinUsbApi g_winUsbApi;

}  // namespace

dxWinUsbApi::dxWinUsbApi() : m_module(nullptr) {
    // Cleared first, so an entry the binding does not set is null and its wrapper answers false.
    std::memset(&m_entries, 0, sizeof(m_entries));
    m_module = BindPlatformWinUsb(&m_entries);
}

dxWinUsbApi::~dxWinUsbApi() {
    if (m_module != nullptr) ReleasePlatformWinUsb(m_module);
}

dxWinUsbApi& dxWinUsbApi::Instance() {
    return g_winUsbApi;
}

// Leaves m_module alone: the destructor still releases the module bound at the start, whichever
// entries are in place by then. Passing the returned table back undoes the swap.
dxWinUsbEntries dxWinUsbApi::ReplaceEntries(const dxWinUsbEntries& entries) {
    const dxWinUsbEntries previous = m_entries;
    m_entries = entries;
    return previous;
}

bool dxWinUsbApi::Initialize(dxHandle file, dxHandle* winusb) const {
    // The null test must come first, as && stops there and the missing entry is not called.
    // Comparing with 0 accepts every non-zero result as success, not just 1.
    return m_entries.Initialize && m_entries.Initialize(file, winusb) != 0;
}

bool dxWinUsbApi::Free(dxHandle winusb) const {
    return m_entries.Free && m_entries.Free(winusb) != 0;
}

bool dxWinUsbApi::QueryInterfaceSettings(dxHandle winusb, uint8_t alternateSetting,
                                         dxInterfaceDescriptor* descriptor) const {
    return m_entries.QueryInterfaceSettings &&
           m_entries.QueryInterfaceSettings(winusb, alternateSetting, descriptor) != 0;
}

bool dxWinUsbApi::QueryDeviceInformation(dxHandle winusb, uint32_t informationType,
                                         uint32_t* bufferLength, void* buffer) const {
    return m_entries.QueryDeviceInformation &&
           m_entries.QueryDeviceInformation(winusb, informationType, bufferLength, buffer) != 0;
}

bool dxWinUsbApi::QueryPipe(dxHandle winusb, uint8_t alternateInterface, uint8_t pipeIndex,
                            dxPipeInformation* pipe) const {
    return m_entries.QueryPipe &&
           m_entries.QueryPipe(winusb, alternateInterface, pipeIndex, pipe) != 0;
}

bool dxWinUsbApi::SetPipePolicy(dxHandle winusb, uint8_t pipeId, uint32_t policyType,
                                uint32_t valueLength, void* value) const {
    return m_entries.SetPipePolicy &&
           m_entries.SetPipePolicy(winusb, pipeId, policyType, valueLength, value) != 0;
}

bool dxWinUsbApi::ReadPipe(dxHandle winusb, uint8_t pipeId, uint8_t* buffer, uint32_t length,
                           uint32_t* transferred, void* overlapped) const {
    // Without an entry `transferred` is not written, so its value means something only after true.
    return m_entries.ReadPipe &&
           m_entries.ReadPipe(winusb, pipeId, buffer, length, transferred, overlapped) != 0;
}

bool dxWinUsbApi::WritePipe(dxHandle winusb, uint8_t pipeId, uint8_t* buffer, uint32_t length,
                            uint32_t* transferred, void* overlapped) const {
    return m_entries.WritePipe &&
           m_entries.WritePipe(winusb, pipeId, buffer, length, transferred, overlapped) != 0;
}

bool dxWinUsbApi::ControlTransfer(dxHandle winusb, dxSetupPacket setup, uint8_t* buffer,
                                  uint32_t length, uint32_t* transferred, void* overlapped) const {
    // Null `buffer` or `transferred` pointers are not tested here but passed on as they are.
    return m_entries.ControlTransfer &&
           m_entries.ControlTransfer(winusb, setup, buffer, length, transferred, overlapped) != 0;
}
