#pragma once

#include <string>

#include "usb/UsbTypes.h"

// One opened USB interface: its WinUSB handle, the device's file handle, an
// event handle and the ids of its bulk OUT and bulk IN pipes. Outside an open
// call the three handles are either all dxNoHandle (closed) or all valid.
class dxWinUsbDevice {
  public:
    dxWinUsbDevice(int outPipe, int inPipe);
    ~dxWinUsbDevice();
    dxWinUsbDevice(const dxWinUsbDevice&) = delete;
    dxWinUsbDevice& operator=(const dxWinUsbDevice&) = delete;

    // Opens the `index`-th present interface (from 0) of the class that the
    // vendor/product pair names. Returns 0, or:
    //  -1 no such interface, or a pair we do not know
    //  -2 its device path could not be read
    //  -3 the device path could not be opened
    //  -4 WinUSB refused the device (or is not loaded)
    //  -5 the speed query failed
    //  -6 the interface settings query failed
    // Any failure leaves the device closed.
    int Open(unsigned short vendorId, unsigned short productId, int index);
    int OpenByGuid(const dxGuid& interfaceClass, int index);
    // Opens the interface behind a device path (see ListPresentInterfaces);
    // the same results, -1 and -2 aside.
    int OpenPath(const dxDevicePath& path);
    void Close();
    bool IsOpen() const { return m_winusb != dxNoHandle; }
    // After an open that failed with -3: the device path and why it could
    // not be opened; empty otherwise.
    const std::string& OpenFailure() const { return m_openFailure; }

    // Vendor control request (host to device, no data). The timeout argument
    // is accepted for callers' sake; control transfers use the stack's own.
    bool VendorRequest(unsigned char request, unsigned short value, int timeout);
    // Status request 2, little-endian; 0 when closed, on failure, or when
    // fewer than two bytes came back.
    unsigned short ReadStatus();

    // Bulk transfers on the chosen pipes, bounded by the pipe time-out set at
    // open (1000 ms). Write returns `length`, read the bytes received; -1 on
    // failure.
    int BulkWrite(const void* data, int length, int timeout);
    int BulkRead(void* buffer, int capacity, int timeout);

    int OutPipe() const { return m_outPipe; }
    int InPipe() const { return m_inPipe; }

  private:
    int FinishOpen();
    void ChooseBulkPipes(uint8_t endpointCount);

    dxHandle m_winusb;
    dxHandle m_file;
    dxHandle m_event;
    int m_outPipe;
    int m_inPipe;
    std::string m_openFailure;
};
