// The WinUSB table as the Windows build binds it, and the open path through
// the real device-installation functions. Run under wine, whose WinUsb.dll
// exports every entry but aborts the process when one is called, so nothing
// here calls a real WinUSB entry.

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "tests/support/FakeUsbStack.h"
#include "tests/windows/SystemWinUsbGuard.h"
#include "usb/DeviceClasses.h"
#include "usb/UsbDevice.h"
#include "usb/windows/WinUsbBinding.h"

namespace {

// The order is part of the test: it is compared with the order in which BindWinUsbEntries asks for
// exports, and position i here must name the same entry as position i in EntryAddresses.
const char* const kEntryNames[] = {"WinUsb_Initialize",
                                   "WinUsb_Free",
                                   "WinUsb_QueryInterfaceSettings",
                                   "WinUsb_QueryDeviceInformation",
                                   "WinUsb_QueryPipe",
                                   "WinUsb_SetPipePolicy",
                                   "WinUsb_ReadPipe",
                                   "WinUsb_WritePipe",
                                   "WinUsb_ControlTransfer"};

// Collects the names asked for, in order, until a test clears it. LookupWithOneMissing has a fixed
// signature with no room for context, so both lists are globals.
std::vector<std::string> g_lookedUp;
std::string g_missing;

// GetProcAddress, but one export can be made to look missing.
FARPROC WINAPI LookupWithOneMissing(HMODULE module, LPCSTR name) {
    g_lookedUp.push_back(name);
    // Comparing a std::string with `name` compares the characters, not the addresses. Names other
    // than the missing one get their real address from the module.
    return g_missing == name ? nullptr : GetProcAddress(module, name);
}

// Flattens the table so that a test can walk it by index. Keep the order of kEntryNames: a swapped
// pair here would blame the wrong export.
std::vector<void*> EntryAddresses(const dxWinUsbEntries& e) {
    return {reinterpret_cast<void*>(e.Initialize),
            reinterpret_cast<void*>(e.Free),
            reinterpret_cast<void*>(e.QueryInterfaceSettings),
            reinterpret_cast<void*>(e.QueryDeviceInformation),
            reinterpret_cast<void*>(e.QueryPipe),
            reinterpret_cast<void*>(e.SetPipePolicy),
            reinterpret_cast<void*>(e.ReadPipe),
            reinterpret_cast<void*>(e.WritePipe),
            reinterpret_cast<void*>(e.ControlTransfer)};
}

// Windows paths ignore case, so both sides are lowered before they are compared.
std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

TEST(WinUsbBinding, TheProcessTableIsBoundFromTheSystemFolder) {
    ASSERT_TRUE(dxWinUsbApi::Instance().IsLoaded());

    // Peek at the bound entries without disturbing them.
    const dxWinUsbEntries bound = dxWinUsbApi::Instance().ReplaceEntries(dxWinUsbEntries{});
    // Between the two swaps the process table is all null, so the copy goes straight back, before
    // an assertion can end the test.
    dxWinUsbApi::Instance().ReplaceEntries(bound);
    for (void* entry : EntryAddresses(bound)) EXPECT_NE(nullptr, entry);

    // GetModuleHandleW adds no reference, so this handle must not be freed here.
    HMODULE module = GetModuleHandleW(L"winusb.dll");
    ASSERT_NE(nullptr, module);
    wchar_t path[MAX_PATH] = {}, system[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH), 0u);
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    // Position 0 means the path starts with the system folder. The added backslash keeps a sibling
    // such as c:\windows\system32x from matching c:\windows\system32.
    EXPECT_EQ(0u, Lower(path).find(Lower(system) + L"\\")) << "loaded from elsewhere";
}

TEST(WinUsbBinding, AMissingExportLeavesOnlyItsEntryNullAndOpenFailsWithMinus4) {
    SystemWinUsbGuard rebindAtTheEnd;
    HMODULE module = LoadSystemWinUsb();
    ASSERT_NE(nullptr, module);

    for (const char* missing : kEntryNames) {
        SCOPED_TRACE(missing);
        // Emptied each round, or names from earlier rounds would spoil the comparison below.
        g_lookedUp.clear();
        g_missing = missing;
        dxWinUsbEntries entries;
        BindWinUsbEntries(module, LookupWithOneMissing, &entries);

        // Equal lists show that the binder asks for each name once and carries on after a missing
        // one.
        EXPECT_EQ(std::vector<std::string>(std::begin(kEntryNames), std::end(kEntryNames)),
                  g_lookedUp);
        const std::vector<void*> addresses = EntryAddresses(entries);
        for (size_t i = 0; i < addresses.size(); ++i) {
            // Checks both directions at once: with WinUsb_Free missing, index 1 must be null and
            // the other eight must not be.
            EXPECT_EQ(kEntryNames[i] == g_missing, addresses[i] == nullptr) << kEntryNames[i];
        }
    }

    // Without WinUsb_Initialize a present device cannot be opened: -4, and the
    // device's file is closed again. (The device itself is scripted; no
    // WinUSB entry is reached before the missing one.)
    g_missing = "WinUsb_Initialize";
    // Bound afresh, because the loop's last round left WinUsb_ControlTransfer missing instead.
    dxWinUsbEntries entries;
    BindWinUsbEntries(module, LookupWithOneMissing, &entries);
    {
        FakeUsbStack stack;
        // Goes in after the scripted stack is built, so this partial table is the one in force
        // when Open runs.
        dxWinUsbApi::Instance().ReplaceEntries(entries);
        dxUsbDevice device;
        EXPECT_EQ(-4, device.Open(0x1781, 0x0B42, 0));
        EXPECT_FALSE(device.IsOpen());
        EXPECT_FALSE(device.VendorRequest(1, 0, 1000));
        EXPECT_EQ(1, stack.opensAttempted);
        EXPECT_TRUE(stack.AllReleased());
    }
    FreeLibrary(module);
}

TEST(DeviceLookupWindows, ClassTextsConvertToTheirIdentifiers) {
    dxGuid guid;
    const dxDeviceClass* entry = FindDeviceClass(0x1781, 0x0B42);
    ASSERT_NE(nullptr, entry);
    ASSERT_NE(
        0, dxDeviceLookupApi::Instance().Entries().ClassFromString(entry->interfaceClass, &guid));
    // The first three groups of the text become whole numbers; the last two, b54d and
    // 37b7e784a821, fill data4 byte by byte.
    const dxGuid expected = {
        0x5b6a2285, 0xe725, 0x4892, {0xb5, 0x4d, 0x37, 0xb7, 0xe7, 0x84, 0xa8, 0x21}};
    EXPECT_EQ(0, std::memcmp(&expected, &guid, sizeof(guid)));

    EXPECT_EQ(0, dxDeviceLookupApi::Instance().Entries().ClassFromString("not a class", &guid));
}

// Holds only on a machine with no such interface attached.
TEST(DeviceLookupWindows, WithNoInterfacePresentOpenAndConnectFailWithoutReachingWinUsb) {
    dxUsbDevice device;
    EXPECT_EQ(-1, device.Open(0x1781, 0x0B42, 0));
    EXPECT_EQ(-1, device.Open(0x1781, 0x0B41, 0));  // outside the table
    EXPECT_FALSE(device.Connect(0x1781, 0x0B42, 0));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(0, device.ReadStatus());
}

TEST(DeviceLookupWindows, AMissingDevicePathCannotBeOpened) {
    const dxDeviceLookupEntries& lookup = dxDeviceLookupApi::Instance().Entries();
    std::string error;
    // The path is well formed but names no device, so the open itself must fail and fill `error`.
    EXPECT_EQ(dxNoHandle, lookup.OpenDevicePath("\\\\?\\usb#vid_1781&pid_0b42#missing#{5b6a2285-"
                                                "e725-4892-b54d-37b7e784a821}",
                                                &error));
    EXPECT_NE("", error);
    const dxHandle event = lookup.NewEvent();
    EXPECT_NE(dxNoHandle, event);
    lookup.CloseEvent(event);
}

}  // namespace
