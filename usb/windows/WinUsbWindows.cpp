// The WinUSB table from the system's WinUsb.dll. It is bound at run time so
// that the program still starts, and shows "NOT Connected", on a machine
// without WinUSB.

#include <winusb.h>

#include <cstring>

#include "usb/windows/WinUsbBinding.h"

namespace {

// The native entry points. Zero-initialised before any static constructor
// runs, so binding from the table's constructor is safe.
struct NativeWinUsb {
    // decltype takes each signature, calling convention included, from winusb.h without linking to
    // the function, so an adaptor that passes a wrong argument type fails to compile.
    decltype(&WinUsb_Initialize) Initialize;
    decltype(&WinUsb_Free) Free;
    decltype(&WinUsb_QueryInterfaceSettings) QueryInterfaceSettings;
    decltype(&WinUsb_QueryDeviceInformation) QueryDeviceInformation;
    decltype(&WinUsb_QueryPipe) QueryPipe;
    decltype(&WinUsb_SetPipePolicy) SetPipePolicy;
    decltype(&WinUsb_ReadPipe) ReadPipe;
    decltype(&WinUsb_WritePipe) WritePipe;
    decltype(&WinUsb_ControlTransfer) ControlTransfer;
} g_native;

WINUSB_INTERFACE_HANDLE AsWinUsb(dxHandle handle) {
    return reinterpret_cast<WINUSB_INTERFACE_HANDLE>(handle);
}

// The adaptors below turn the neutral types into WinUSB's and back.

int Initialize(dxHandle file, dxHandle* winusb) {
    WINUSB_INTERFACE_HANDLE handle = nullptr;
    // The handle lands in a local first: when WinUSB refuses, *winusb keeps what the caller had in
    // it and the answer is 0.
    if (!g_native.Initialize(reinterpret_cast<HANDLE>(file), &handle)) return 0;
    *winusb = reinterpret_cast<dxHandle>(handle);
    return 1;
}

int Free(dxHandle winusb) {
    return g_native.Free(AsWinUsb(winusb));
}

int QueryInterfaceSettings(dxHandle winusb, uint8_t alternate, dxInterfaceDescriptor* out) {
    // Left uninitialised, and read only after the call has succeeded. The braces below fill
    // dxInterfaceDescriptor by position, so its nine fields must stay in this order.
    USB_INTERFACE_DESCRIPTOR d;
    if (!g_native.QueryInterfaceSettings(AsWinUsb(winusb), alternate, &d)) return 0;
    *out = {d.bLength,       d.bDescriptorType, d.bInterfaceNumber,   d.bAlternateSetting,
            d.bNumEndpoints, d.bInterfaceClass, d.bInterfaceSubClass, d.bInterfaceProtocol,
            d.iInterface};
    return 1;
}

int QueryDeviceInformation(dxHandle winusb, uint32_t type, uint32_t* length, void* buffer) {
    // *length is read before the call and written after it, so it must not be null: the buffer's
    // size goes in and WinUSB's count comes out, also when the call fails. ULONG and uint32_t are
    // distinct types of the same width here, hence the local.
    ULONG nativeLength = *length;
    const BOOL ok = g_native.QueryDeviceInformation(AsWinUsb(winusb), type, &nativeLength, buffer);
    *length = nativeLength;
    return ok;
}

int QueryPipe(dxHandle winusb, uint8_t alternate, uint8_t index, dxPipeInformation* out) {
    WINUSB_PIPE_INFORMATION pipe;
    if (!g_native.QueryPipe(AsWinUsb(winusb), alternate, index, &pipe)) return 0;
    out->pipeType = pipe.PipeType;
    out->pipeId = pipe.PipeId;
    out->maximumPacketSize = pipe.MaximumPacketSize;
    out->interval = pipe.Interval;
    return 1;
}

int SetPipePolicy(dxHandle winusb, uint8_t pipeId, uint32_t policy, uint32_t length, void* value) {
    return g_native.SetPipePolicy(AsWinUsb(winusb), pipeId, policy, length, value);
}

// WinUSB counts in ULONG; a null count stays null.
template <typename Call>
int WithTransferredCount(uint32_t* transferred, Call call) {
    // Starts at 0 so that a call that fails without storing a count reports nothing transferred.
    // After a read of 64 bytes count is 64 and so is *transferred. For an overlapped request the
    // number is what had been stored when the call returned.
    ULONG count = 0;
    const BOOL ok = call(transferred != nullptr ? &count : nullptr);
    if (transferred != nullptr) *transferred = count;
    return ok;
}

int ReadPipe(dxHandle winusb, uint8_t pipeId, uint8_t* buffer, uint32_t length,
             uint32_t* transferred, void* overlapped) {
    return WithTransferredCount(transferred, [&](ULONG* count) {
        return g_native.ReadPipe(AsWinUsb(winusb), pipeId, buffer, length, count,
                                 static_cast<LPOVERLAPPED>(overlapped));
    });
}

int WritePipe(dxHandle winusb, uint8_t pipeId, uint8_t* buffer, uint32_t length,
              uint32_t* transferred, void* overlapped) {
    return WithTransferredCount(transferred, [&](ULONG* count) {
        return g_native.WritePipe(AsWinUsb(winusb), pipeId, buffer, length, count,
                                  static_cast<LPOVERLAPPED>(overlapped));
    });
}

int ControlTransfer(dxHandle winusb, dxSetupPacket setup, uint8_t* buffer, uint32_t length,
                    uint32_t* transferred, void* overlapped) {
    // Filled by position, in the order of a USB setup packet. setup.length travels to the device
    // in the packet; the separate length argument is the size of buffer.
    const WINUSB_SETUP_PACKET packet = {setup.requestType, setup.request, setup.value, setup.index,
                                        setup.length};
    return WithTransferredCount(transferred, [&](ULONG* count) {
        return g_native.ControlTransfer(AsWinUsb(winusb), packet, buffer, length, count,
                                        static_cast<LPOVERLAPPED>(overlapped));
    });
}

// Stores the export's address in `native` and, when there is one, hands the
// adaptor to the table.
template <typename Native, typename Adaptor>
void BindEntry(HMODULE module, dxProcLookup lookup, const char* name, Native* native,
               Adaptor adaptor, Adaptor* entry) {
    *native = reinterpret_cast<Native>(reinterpret_cast<void*>(lookup(module, name)));
    *entry = *native != nullptr ? adaptor : nullptr;
}

}  // namespace

// g_native is one per program: a bind overwrites the addresses that the adaptors of every table
// call. The module must stay loaded for as long as an entry may be called.
void BindWinUsbEntries(HMODULE module, dxProcLookup lookup, dxWinUsbEntries* e) {
    std::memset(e, 0, sizeof(*e));
    // BindEntry deduces Adaptor both from the function and from the table's field, so an adaptor
    // whose signature drifts from its field does not compile. The export name is a plain string: a
    // misspelt one compiles and leaves the entry null.
    BindEntry(module, lookup, "WinUsb_Initialize", &g_native.Initialize, &Initialize,
              &e->Initialize);
    BindEntry(module, lookup, "WinUsb_Free", &g_native.Free, &Free, &e->Free);
    BindEntry(module, lookup, "WinUsb_QueryInterfaceSettings", &g_native.QueryInterfaceSettings,
              &QueryInterfaceSettings, &e->QueryInterfaceSettings);
    BindEntry(module, lookup, "WinUsb_QueryDeviceInformation", &g_native.QueryDeviceInformation,
              &QueryDeviceInformation, &e->QueryDeviceInformation);
    BindEntry(module, lookup, "WinUsb_QueryPipe", &g_native.QueryPipe, &QueryPipe, &e->QueryPipe);
    BindEntry(module, lookup, "WinUsb_SetPipePolicy", &g_native.SetPipePolicy, &SetPipePolicy,
              &e->SetPipePolicy);
    BindEntry(module, lookup, "WinUsb_ReadPipe", &g_native.ReadPipe, &ReadPipe, &e->ReadPipe);
    BindEntry(module, lookup, "WinUsb_WritePipe", &g_native.WritePipe, &WritePipe, &e->WritePipe);
    BindEntry(module, lookup, "WinUsb_ControlTransfer", &g_native.ControlTransfer, &ControlTransfer,
              &e->ControlTransfer);
}

HMODULE LoadSystemWinUsb() {
    // Never by bare name: that would search the program's own folder first,
    // where a planted WinUsb.dll would run with the user's rights.
    return LoadLibraryExW(L"WinUsb.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// When the DLL is missing, entries is not written at all, so the caller brings a table that is
// already cleared. Otherwise the returned module is the caller's to hand to ReleasePlatformWinUsb.
void* BindPlatformWinUsb(dxWinUsbEntries* entries) {
    HMODULE module = LoadSystemWinUsb();
    if (module == nullptr) return nullptr;  // entries stay null
    BindWinUsbEntries(module, GetProcAddress, entries);
    return module;
}

// Neither the table nor g_native is cleared here, so no entry may be called once this has run.
void ReleasePlatformWinUsb(void* module) {
    FreeLibrary(static_cast<HMODULE>(module));
}
