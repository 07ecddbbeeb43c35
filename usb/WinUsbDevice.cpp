/*
 * Opens one USB interface and carries control and bulk transfers over it, reaching the operating
 * system through the device lookup table and the WinUSB table. Both ways of opening, by interface
 * class or by device path, first close what was open, obtain a file handle and end in FinishOpen,
 * which starts WinUSB, queries the device and picks the bulk pipes. Those pipe ids are the state
 * that later reads and writes depend on. Close undoes an open and is also the way out of its later
 * failures.
 */
#include "usb/WinUsbDevice.h"

#include "usb/DeviceClasses.h"
#include "usb/DeviceLookupApi.h"
#include "usb/WinUsbApi.h"

namespace {

const uint32_t kPipeTimeoutMs = 1000;
const uint8_t kVendorOut = 0x40;  // host to device, vendor, device recipient
const uint8_t kVendorIn = 0xC0;   // device to host, vendor, device recipient
const uint8_t kStatusRequest = 2;

const dxWinUsbApi& WinUsb() {
    return dxWinUsbApi::Instance();
}
const dxDeviceLookupEntries& Lookup() {
    return dxDeviceLookupApi::Instance().Entries();
}

}  // namespace

// The given pipe ids are starting values: ChooseBulkPipes replaces one only when the interface
// lists a bulk pipe in that direction.
dxWinUsbDevice::dxWinUsbDevice(int outPipe, int inPipe)
    : m_winusb(dxNoHandle),
      m_file(dxNoHandle),
      m_event(dxNoHandle),
      m_outPipe(outPipe),
      m_inPipe(inPipe) {}

dxWinUsbDevice::~dxWinUsbDevice() {
    Close();
}

int dxWinUsbDevice::Open(unsigned short vendorId, unsigned short productId, int index) {
    const dxDeviceClass* deviceClass = FindDeviceClass(vendorId, productId);
    if (deviceClass == nullptr) {
        // An unknown pair behaves as if no interface were present.
        Close();
        return -1;
    }
    dxGuid interfaceClass = {};
    Lookup().ClassFromString(deviceClass->interfaceClass, &interfaceClass);
    return OpenByGuid(interfaceClass, index);
}

int dxWinUsbDevice::OpenByGuid(const dxGuid& interfaceClass, int index) {
    Close();
    m_openFailure.clear();

    // The set is needed only to find the path, so each return below destroys it first.
    const dxHandle set = Lookup().GetClassDevices(interfaceClass);
    if (set == dxNoHandle) return -1;

    intptr_t iface = 0;
    if (!Lookup().EnumInterface(set, interfaceClass, index, &iface)) {
        Lookup().DestroySet(set);
        return -1;
    }
    dxDevicePath path;
    if (!Lookup().GetInterfacePath(set, iface, &path)) {
        Lookup().DestroySet(set);
        return -2;
    }
    std::string error;
    m_file = Lookup().OpenDevicePath(path, &error);
    // The set can go before the result is checked, because the path is a separate string and the
    // opened file does not depend on the set.
    Lookup().DestroySet(set);
    m_openFailure = m_file == dxNoHandle ? path + ": " + error : std::string();
    return FinishOpen();
}

int dxWinUsbDevice::OpenPath(const dxDevicePath& path) {
    Close();
    m_openFailure.clear();
    std::string error;
    m_file = Lookup().OpenDevicePath(path, &error);
    m_openFailure = m_file == dxNoHandle ? path + ": " + error : std::string();
    return FinishOpen();
}

// The rest of the open, once the device path has been opened (or not).
int dxWinUsbDevice::FinishOpen() {
    if (m_file == dxNoHandle) return -3;

    if (!WinUsb().Initialize(m_file, &m_winusb)) {
        // Only the file handle exists here, as the event is made later, so it is closed directly
        // and all three handles are reset together.
        Lookup().CloseDevice(m_file);
        m_file = m_winusb = m_event = dxNoHandle;
        return -4;
    }
    m_event = Lookup().NewEvent();

    // The speed itself is not kept; only the success of the query counts.
    uint8_t speed = 0;
    uint32_t speedLength = sizeof(speed);
    if (!WinUsb().QueryDeviceInformation(m_winusb, dxDeviceSpeed, &speedLength, &speed)) {
        Close();
        return -5;
    }
    dxInterfaceDescriptor descriptor = {};
    if (!WinUsb().QueryInterfaceSettings(m_winusb, 0, &descriptor)) {
        Close();
        return -6;
    }
    ChooseBulkPipes(descriptor.bNumEndpoints);
    return 0;
}

// The last bulk pipe listed in each direction becomes that direction's pipe;
// every bulk pipe gets the transfer time-out. Other pipe types are ignored.
void dxWinUsbDevice::ChooseBulkPipes(uint8_t endpointCount) {
    for (uint8_t i = 0; i < endpointCount; ++i) {
        dxPipeInformation pipe = {};
        if (!WinUsb().QueryPipe(m_winusb, 0, i, &pipe)) continue;
        if (pipe.pipeType != dxPipeBulk) continue;

        // Bit 7 of a pipe id gives the direction. Bulk pipes listed as 0x81, 0x02 and 0x83 leave
        // m_inPipe at 0x83 and m_outPipe at 0x02.
        if (pipe.pipeId & 0x80) {
            m_inPipe = pipe.pipeId;
        } else {
            m_outPipe = pipe.pipeId;
        }
        uint32_t timeout = kPipeTimeoutMs;
        WinUsb().SetPipePolicy(m_winusb, pipe.pipeId, dxPipeTransferTimeout, sizeof(timeout),
                               &timeout);
    }
}

void dxWinUsbDevice::Close() {
    // WinUSB is released before the file is closed, because its handle works through that file;
    // the Linux Free still reads the file's device.
    if (m_winusb != dxNoHandle) WinUsb().Free(m_winusb);
    if (m_file != dxNoHandle) {
        Lookup().CloseDevice(m_file);
        Lookup().CloseEvent(m_event);
    }
    // Resetting the handles makes a second Close, such as the destructor's, do nothing.
    m_file = m_winusb = m_event = dxNoHandle;
}

bool dxWinUsbDevice::VendorRequest(unsigned char request, unsigned short value, int) {
    if (m_winusb == dxNoHandle) return false;
    const dxSetupPacket setup = {kVendorOut, request, value, 0, 0};
    return WinUsb().ControlTransfer(m_winusb, setup, nullptr, 0, nullptr, nullptr);
}

unsigned short dxWinUsbDevice::ReadStatus() {
    if (m_winusb == dxNoHandle) return 0;
    const dxSetupPacket setup = {kVendorIn, kStatusRequest, 0, 0, 2};
    uint8_t buffer[64] = {};
    uint32_t transferred = 0;
    // A reply shorter than the two status bytes is a failure, not a status.
    if (!WinUsb().ControlTransfer(m_winusb, setup, buffer, sizeof(buffer), &transferred, nullptr) ||
        transferred < 2) {
        return 0;
    }
    // The low byte comes first: bytes 0x34 and 0x12 give 0x1234.
    return static_cast<unsigned short>(buffer[0] | (buffer[1] << 8));
}

int dxWinUsbDevice::BulkWrite(const void* data, int length, int) {
    uint32_t transferred = 0;
    // The table's WritePipe takes a non-const buffer for reading and writing alike, hence the
    // cast.
    uint8_t* bytes = static_cast<uint8_t*>(const_cast<void*>(data));
    if (!WinUsb().WritePipe(m_winusb, static_cast<uint8_t>(m_outPipe), bytes,
                            static_cast<uint32_t>(length), &transferred, nullptr)) {
        return -1;
    }
    return length;
}

int dxWinUsbDevice::BulkRead(void* buffer, int capacity, int) {
    uint32_t transferred = 0;
    if (!WinUsb().ReadPipe(m_winusb, static_cast<uint8_t>(m_inPipe), static_cast<uint8_t*>(buffer),
                           static_cast<uint32_t>(capacity), &transferred, nullptr)) {
        return -1;
    }
    // This can be less than the capacity, and 0 is a successful empty transfer, distinct from -1.
    return static_cast<int>(transferred);
}
