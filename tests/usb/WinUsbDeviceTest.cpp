// The open path and the transfers of the device, against a USB stack in
// memory that can fail any one step.

#include <gtest/gtest.h>

#include "tests/support/FakeUsbStack.h"
#include "usb/UsbDevice.h"

namespace {

// One way for Open to fail: arrange breaks a single step of a fresh stack, and code is what Open
// must then return.
struct OpenFailure {
    const char* name;
    void (*arrange)(FakeUsbStack&);
    int code;
};

// The rows follow the steps of Open, and a later step has a lower code. Two causes share -1, as
// both mean that no interface was found, and two share -4, as a missing WinUSB entry counts like a
// refusal.
const OpenFailure kOpenFailures[] = {
    {"no device set", [](FakeUsbStack& s) { s.failClassDevices = true; }, -1},
    {"no interface present", [](FakeUsbStack& s) { s.presentInterfaces = 0; }, -1},
    {"device path unreadable", [](FakeUsbStack& s) { s.failInterfacePath = true; }, -2},
    {"device path will not open", [](FakeUsbStack& s) { s.failOpenPath = true; }, -3},
    {"WinUSB refuses the device", [](FakeUsbStack& s) { s.failInitialize = true; }, -4},
    {"WinUSB not loaded", [](FakeUsbStack& s) { s.RemoveWinUsbEntry(0); }, -4},
    {"speed query fails", [](FakeUsbStack& s) { s.failSpeed = true; }, -5},
    {"interface settings query fails", [](FakeUsbStack& s) { s.failSettings = true; }, -6},
};

TEST(WinUsbDeviceOpen, EachFailingStepGivesItsCodeAndReleasesEverything) {
    for (const OpenFailure& f : kOpenFailures) {
        // A new stack for each row, so one fault does not carry over to the next. It is declared
        // before the device and so outlives it.
        FakeUsbStack stack;
        f.arrange(stack);
        dxUsbDevice device;
        EXPECT_EQ(f.code, device.Open(0x1781, 0x0B42, 0)) << f.name;
        EXPECT_FALSE(device.IsOpen()) << f.name;
        // Together with the count of double releases this shows that whatever was opened before
        // the failing step was given back exactly once.
        EXPECT_TRUE(stack.AllReleased()) << f.name;
        EXPECT_EQ(0, stack.doubleReleases) << f.name;
    }
}

TEST(WinUsbDeviceOpen, OpensAndClosesWithEveryHandleReleasedOnce) {
    FakeUsbStack stack;
    {
        dxUsbDevice device;
        ASSERT_EQ(0, device.Open(0x1781, 0x0B42, 0));
        EXPECT_TRUE(device.IsOpen());
        EXPECT_TRUE(stack.liveSets.empty());  // the lookup set is gone once opened
        // An open device holds three things: the file, the WinUSB interface on top of it, and an
        // event.
        EXPECT_EQ(1u, stack.liveFiles.size());
        EXPECT_EQ(1u, stack.liveInterfaces.size());
        EXPECT_EQ(1u, stack.liveEvents.size());
        device.Close();
        EXPECT_TRUE(stack.AllReleased());
        device.Close();  // closing a closed device changes nothing
    }                    // destruction closes again: still nothing to release
    // Checked outside the inner block, so that the release attempts of the destructor are counted
    // as well.
    EXPECT_EQ(0, stack.doubleReleases);
}

TEST(WinUsbDeviceOpen, UnknownProductIsNotPresentAndClosesAnOpenDevice) {
    FakeUsbStack stack;
    dxUsbDevice device;
    ASSERT_EQ(0, device.Open(0x1781, 0x0B42, 0));
    // Open closes the current device before it looks at the new ids, so even a request that cannot
    // succeed ends the old connection.
    EXPECT_EQ(-1, device.Open(0x1781, 0x0B41, 0));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(stack.AllReleased());
    EXPECT_EQ(1, stack.opensAttempted);  // the unknown pair never reached the lookup
}

TEST(WinUsbDeviceOpen, ReopeningClosesFirstAndAFailedReopenLeavesItClosed) {
    FakeUsbStack stack;
    dxUsbDevice device;
    ASSERT_EQ(0, device.Open(0x1781, 0x0B42, 0));
    // The speed query comes late, after the file and the WinUSB interface are open, so the failed
    // reopen has handles of both the old and the new connection to release.
    stack.failSpeed = true;
    EXPECT_EQ(-5, device.Open(0x1781, 0x0B42, 0));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(stack.AllReleased());
    EXPECT_EQ(0, stack.doubleReleases);
}

TEST(WinUsbDeviceOpen, IndexPicksAmongPresentInterfaces) {
    FakeUsbStack stack;
    stack.presentInterfaces = 2;
    dxUsbDevice device;
    EXPECT_EQ(0, device.Open(0x1781, 0x0B42, 1));
    // Two interfaces have the indexes 0 and 1. Asking for one past the end gives the same code as
    // finding none.
    EXPECT_EQ(-1, device.Open(0x1781, 0x0B42, 2));
}

TEST(WinUsbDevicePipes, LastBulkPipeOfEachDirectionWinsAndEveryBulkPipeGetsTheTimeout) {
    FakeUsbStack stack;
    // Bit 0x80 of a pipe id marks the IN direction. 0x02 replaces 0x01 as the OUT pipe and 0x85 is
    // the only bulk IN pipe; the interrupt pipe 0x83 and the control pipe 0x04 are passed over,
    // although each comes after a bulk pipe.
    stack.pipes = {{dxPipeBulk, 0x01, 64, 0},
                   {dxPipeInterrupt, 0x83, 8, 1},
                   {dxPipeBulk, 0x02, 64, 0},
                   {dxPipeBulk, 0x85, 64, 0},
                   {dxPipeControl, 0x04, 64, 0}};
    dxUsbDevice device;
    ASSERT_EQ(0, device.Open(0x1781, 0x0B42, 0));
    EXPECT_EQ(0x02, device.OutPipe());
    EXPECT_EQ(0x85, device.InPipe());
    // 0x01 gets its time-out too, although 0x02 takes its place afterwards: the policy is set as
    // each bulk pipe is found, not just on the two that are kept.
    const std::vector<std::pair<uint8_t, uint32_t>> expected = {
        {0x01, 1000}, {0x02, 1000}, {0x85, 1000}};
    EXPECT_EQ(expected, stack.timeouts);
}

TEST(WinUsbDevicePipes, DirectionWithoutABulkPipeKeepsItsLastId) {
    FakeUsbStack stack;
    dxUsbDevice device;
    stack.pipes = {{dxPipeBulk, 0x04, 64, 0}, {dxPipeBulk, 0x86, 64, 0}};
    // The first open finds OUT 0x04 and IN 0x86, the ids that the second one starts from.
    ASSERT_EQ(0, device.Open(0x1781, 0x0B42, 0));
    // Only an IN pipe now, and one whose query fails: OUT stays as found before.
    stack.pipes = {{dxPipeBulk, 0x03, 64, 0}, {dxPipeBulk, 0x81, 64, 0}};
    // The pipe at index 0, the OUT pipe 0x03, cannot be queried, so its id is never taken over.
    stack.failingPipeQueries = {0};
    ASSERT_EQ(0, device.Open(0x1781, 0x0B42, 0));
    EXPECT_EQ(0x04, device.OutPipe());
    EXPECT_EQ(0x81, device.InPipe());
    device.Close();
    EXPECT_EQ(0x04, device.OutPipe());  // closing keeps the ids
}

TEST(WinUsbDeviceTransfers, ClosedDeviceNeverReachesTheStackForControlRequests) {
    FakeUsbStack stack;
    dxUsbDevice device;
    EXPECT_FALSE(device.VendorRequest(1, 0, 1000));
    // ReadStatus has no error code of its own; 0 stands for a closed device, a failed request and
    // a reply that is too short.
    EXPECT_EQ(0, device.ReadStatus());
    EXPECT_TRUE(stack.controls.empty());
    EXPECT_EQ(-1, device.BulkWrite("ab", 2, 1000));
    uint8_t buffer[8];
    EXPECT_EQ(-1, device.BulkRead(buffer, sizeof(buffer), 1000));
}

TEST(WinUsbDeviceTransfers, ControlRequestsCarryTheirSetupPackets) {
    FakeUsbStack stack;
    stack.status = 0x1234;
    dxUsbDevice device;
    ASSERT_EQ(0, device.Open(0x1781, 0x0B42, 0));
    EXPECT_TRUE(device.VendorRequest(1, 0x0203, 1000));
    EXPECT_EQ(0x1234, device.ReadStatus());
    ASSERT_EQ(2u, stack.controls.size());
    const dxSetupPacket& vendor = stack.controls[0];
    // 0x40 is a vendor request to the device; 0xC0 below is the same with the direction bit set,
    // for data that comes back. The start carries no data, so its length is 0, while the status
    // asks for 2 bytes.
    EXPECT_EQ(0x40, vendor.requestType);
    EXPECT_EQ(1, vendor.request);
    EXPECT_EQ(0x0203, vendor.value);
    EXPECT_EQ(0, vendor.index);
    EXPECT_EQ(0, vendor.length);
    const dxSetupPacket& status = stack.controls[1];
    EXPECT_EQ(0xC0, status.requestType);
    EXPECT_EQ(2, status.request);
    EXPECT_EQ(2, status.length);

    // A reply shorter than the two status bytes is no status.
    stack.statusBytes = 1;
    EXPECT_EQ(0, device.ReadStatus());
    // Back to a full reply, so that the failures below come from the failing control transfer
    // alone.
    stack.statusBytes = 2;

    stack.failControl = true;
    EXPECT_FALSE(device.VendorRequest(1, 0, 1000));
    EXPECT_EQ(0, device.ReadStatus());
}

TEST(WinUsbDeviceTransfers, MissingEntriesFailTheirOperations) {
    FakeUsbStack stack;
    dxUsbDevice device;
    ASSERT_EQ(0, device.Open(0x1781, 0x0B42, 0));
    // Removed while the device is open: each operation has to look at its entry when it is called,
    // and fail if it is gone.
    stack.RemoveWinUsbEntry(8);  // ControlTransfer
    stack.RemoveWinUsbEntry(7);  // WritePipe
    stack.RemoveWinUsbEntry(6);  // ReadPipe
    // With a reply waiting, the failed BulkRead can only come from the missing entry and not from
    // an empty queue.
    stack.replies.push_back(FakeUsbStack::Frame(0x4002, {1}));
    EXPECT_FALSE(device.VendorRequest(1, 0, 1000));
    EXPECT_EQ(0, device.ReadStatus());
    EXPECT_EQ(-1, device.BulkWrite("ab", 2, 1000));
    uint8_t buffer[8];
    EXPECT_EQ(-1, device.BulkRead(buffer, sizeof(buffer), 1000));
}

}  // namespace
