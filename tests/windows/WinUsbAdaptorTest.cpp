// The adaptors between the device logic and WinUSB's own signatures, run
// against a scripted WinUsb.dll: its nine exports are functions of this test,
// with WinUSB's exact types, handed out by the export lookup. Everything the
// device passes must arrive as WinUSB expects it, and every answer must come
// back. (wine's own WinUsb.dll cannot be called: it aborts the process.)

#include <gtest/gtest.h>
#include <winusb.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/FakeUsbStack.h"
#include "tests/windows/SystemWinUsbGuard.h"
#include "usb/UsbDevice.h"
#include "usb/windows/WinUsbBinding.h"

namespace {

// What the scripted DLL saw.
struct Seen {
    HANDLE initializedFile = nullptr;
    WINUSB_INTERFACE_HANDLE freed = nullptr;
    std::vector<std::pair<UCHAR, ULONG>> timeouts;  // pipe, milliseconds
    ULONG speedType = 0, speedLength = 0;
    std::vector<WINUSB_SETUP_PACKET> setups;
    std::vector<ULONG> controlLengths;
    std::vector<bool> controlCounted;  // whether a transferred count was asked for
    std::vector<UCHAR> writePipes, readPipes;
    std::vector<uint8_t> written;
    ULONG readCapacity = 0;
} g_seen;

WINUSB_INTERFACE_HANDLE const kInterface = reinterpret_cast<WINUSB_INTERFACE_HANDLE>(0x5150);

BOOL WINAPI Initialize(HANDLE file, PWINUSB_INTERFACE_HANDLE handle) {
    g_seen.initializedFile = file;
    *handle = kInterface;
    return TRUE;
}

BOOL WINAPI Free(WINUSB_INTERFACE_HANDLE handle) {
    g_seen.freed = handle;
    return TRUE;
}

BOOL WINAPI QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE, UCHAR alternate,
                                   PUSB_INTERFACE_DESCRIPTOR d) {
    if (alternate != 0) return FALSE;
    std::memset(d, 0, sizeof(*d));
    d->bLength = 9;
    d->bDescriptorType = 4;
    d->bNumEndpoints = 3;
    d->bInterfaceClass = 0xFF;
    return TRUE;
}

BOOL WINAPI QueryDeviceInformation(WINUSB_INTERFACE_HANDLE, ULONG type, PULONG length,
                                   PVOID buffer) {
    g_seen.speedType = type;
    g_seen.speedLength = *length;
    *static_cast<UCHAR*>(buffer) = 3;  // high speed
    return TRUE;
}

// Pipes: a control-like interrupt pipe, bulk OUT 0x01, bulk IN 0x83.
BOOL WINAPI QueryPipe(WINUSB_INTERFACE_HANDLE, UCHAR, UCHAR index, PWINUSB_PIPE_INFORMATION pipe) {
    const WINUSB_PIPE_INFORMATION pipes[] = {
        {UsbdPipeTypeInterrupt, 0x84, 8, 10},
        {UsbdPipeTypeBulk, 0x01, 64, 0},
        {UsbdPipeTypeBulk, 0x83, 64, 0},
    };
    if (index >= 3) return FALSE;
    *pipe = pipes[index];
    return TRUE;
}

BOOL WINAPI SetPipePolicy(WINUSB_INTERFACE_HANDLE, UCHAR pipe, ULONG policy, ULONG length,
                          PVOID value) {
    if (policy != PIPE_TRANSFER_TIMEOUT || length != sizeof(ULONG)) return FALSE;
    g_seen.timeouts.push_back({pipe, *static_cast<ULONG*>(value)});
    return TRUE;
}

BOOL WINAPI WritePipe(WINUSB_INTERFACE_HANDLE, UCHAR pipe, PUCHAR buffer, ULONG length,
                      PULONG transferred, LPOVERLAPPED overlapped) {
    if (overlapped != nullptr) return FALSE;
    g_seen.writePipes.push_back(pipe);
    g_seen.written.assign(buffer, buffer + length);
    *transferred = length;
    return TRUE;
}

BOOL WINAPI ReadPipe(WINUSB_INTERFACE_HANDLE, UCHAR pipe, PUCHAR buffer, ULONG length,
                     PULONG transferred, LPOVERLAPPED overlapped) {
    if (overlapped != nullptr) return FALSE;
    g_seen.readPipes.push_back(pipe);
    g_seen.readCapacity = length;
    const uint8_t reply[] = {7, 8, 9};
    std::memcpy(buffer, reply, sizeof(reply));
    *transferred = sizeof(reply);
    return TRUE;
}

BOOL WINAPI ControlTransfer(WINUSB_INTERFACE_HANDLE, WINUSB_SETUP_PACKET setup, PUCHAR buffer,
                            ULONG length, PULONG transferred, LPOVERLAPPED) {
    g_seen.setups.push_back(setup);
    g_seen.controlLengths.push_back(length);
    g_seen.controlCounted.push_back(transferred != nullptr);
    if (setup.RequestType == 0xC0 && buffer != nullptr && length >= 2) {
        buffer[0] = 0x34;
        buffer[1] = 0x12;
        if (transferred != nullptr) *transferred = 2;
    }
    return TRUE;
}

// How GetProcAddress hands out an export: as a plain FARPROC.
template <typename Function>
FARPROC AsExport(Function f) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(f));
}

FARPROC WINAPI ScriptedExports(HMODULE, LPCSTR name) {
    const struct {
        const char* name;
        FARPROC address;
    } exports[] = {
        {"WinUsb_Initialize", AsExport(Initialize)},
        {"WinUsb_Free", AsExport(Free)},
        {"WinUsb_QueryInterfaceSettings", AsExport(QueryInterfaceSettings)},
        {"WinUsb_QueryDeviceInformation", AsExport(QueryDeviceInformation)},
        {"WinUsb_QueryPipe", AsExport(QueryPipe)},
        {"WinUsb_SetPipePolicy", AsExport(SetPipePolicy)},
        {"WinUsb_ReadPipe", AsExport(ReadPipe)},
        {"WinUsb_WritePipe", AsExport(WritePipe)},
        {"WinUsb_ControlTransfer", AsExport(ControlTransfer)},
    };
    for (const auto& e : exports) {
        if (std::string(e.name) == name) return e.address;
    }
    return nullptr;
}

// Device lookup from the scripted stack, WinUSB from the scripted DLL; the
// real bindings are put back afterwards.
class WinUsbAdaptorTest : public testing::Test {
  protected:
    void SetUp() override {
        g_seen = Seen();
        dxWinUsbEntries entries;
        BindWinUsbEntries(nullptr, ScriptedExports, &entries);
        dxWinUsbApi::Instance().ReplaceEntries(entries);
    }
    SystemWinUsbGuard m_rebindAtTheEnd;
    FakeUsbStack m_lookup;
    dxUsbDevice m_device;
};

TEST_F(WinUsbAdaptorTest, OpenHandsTheFileToWinUsbAndTakesItsPipes) {
    ASSERT_EQ(0, m_device.Open(0x1781, 0x0B42, 0));
    EXPECT_NE(nullptr, g_seen.initializedFile);
    EXPECT_EQ(ULONG(DEVICE_SPEED), g_seen.speedType);
    EXPECT_EQ(1u, g_seen.speedLength);
    // Only the two bulk pipes get the time-out; the interrupt pipe is passed over.
    EXPECT_EQ((std::vector<std::pair<UCHAR, ULONG>>{{0x01, 1000}, {0x83, 1000}}), g_seen.timeouts);

    m_device.Close();
    EXPECT_EQ(kInterface, g_seen.freed);
    EXPECT_TRUE(m_lookup.AllReleased());
}

TEST_F(WinUsbAdaptorTest, ControlRequestsArriveAsWinUsbSetupPackets) {
    ASSERT_EQ(0, m_device.Open(0x1781, 0x0B42, 0));
    EXPECT_TRUE(m_device.VendorRequest(1, 0, 1000));
    EXPECT_EQ(0x1234, m_device.ReadStatus());

    ASSERT_EQ(2u, g_seen.setups.size());
    const WINUSB_SETUP_PACKET& vendor = g_seen.setups[0];
    EXPECT_EQ(0x40, vendor.RequestType);
    EXPECT_EQ(1, vendor.Request);
    EXPECT_EQ(0, vendor.Value);
    EXPECT_EQ(0, vendor.Index);
    EXPECT_EQ(0, vendor.Length);
    EXPECT_EQ(0u, g_seen.controlLengths[0]);
    EXPECT_FALSE(g_seen.controlCounted[0]);  // no count asked for, none passed

    const WINUSB_SETUP_PACKET& status = g_seen.setups[1];
    EXPECT_EQ(0xC0, status.RequestType);
    EXPECT_EQ(2, status.Request);
    EXPECT_EQ(2, status.Length);
    EXPECT_EQ(64u, g_seen.controlLengths[1]);
    EXPECT_TRUE(g_seen.controlCounted[1]);
}

TEST_F(WinUsbAdaptorTest, BulkTransfersUseTheChosenPipesAndReportTheirCounts) {
    ASSERT_EQ(0, m_device.Open(0x1781, 0x0B42, 0));
    const uint8_t out[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(5, m_device.BulkWrite(out, sizeof(out), 1000));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), g_seen.written);

    uint8_t in[64] = {};
    EXPECT_EQ(3, m_device.BulkRead(in, sizeof(in), 1000));
    EXPECT_EQ(64u, g_seen.readCapacity);
    EXPECT_EQ(7, in[0]);
    EXPECT_EQ(9, in[2]);

    EXPECT_EQ(std::vector<UCHAR>{0x01}, g_seen.writePipes);
    EXPECT_EQ(std::vector<UCHAR>{0x83}, g_seen.readPipes);
}

}  // namespace
