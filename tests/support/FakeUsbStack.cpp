/*
 * Stands in for WinUSB and the device lookup by swapping their entry tables for the functions
 * below. These take their failure switches and scripted data from the current FakeUsbStack and
 * record there what the code under test does. Handles enter a live set when opened and leave it
 * when closed, so a test can see what was left open or released twice. The constructor installs
 * the tables and the destructor puts the earlier ones back.
 */
#include "tests/support/FakeUsbStack.h"

#include <algorithm>
#include <cstring>

namespace {

// The entries use this without a null check, so they may run only while a FakeUsbStack exists.
// There is room for one at a time.
FakeUsbStack* g_stack = nullptr;
// Not reset between stacks, so a handle left over from an earlier test matches none of a later
// one.
dxHandle g_nextHandle = 100;

dxHandle NewHandle(std::set<dxHandle>* live) {
    const dxHandle h = g_nextHandle++;
    live->insert(h);
    return h;
}

void Release(std::set<dxHandle>* live, dxHandle h) {
    // A handle that is not in the set counts as a double release, whether it was closed before or
    // never opened as this kind.
    if (live->erase(h) == 0) g_stack->doubleReleases++;
}

// --- lookup ---
dxHandle GetClassDevices(const dxGuid&) {
    g_stack->opensAttempted++;
    if (g_stack->failClassDevices) return dxNoHandle;
    return NewHandle(&g_stack->liveSets);
}
int EnumInterface(dxHandle, const dxGuid&, int index, intptr_t* iface) {
    *iface = index;
    // Indexes start at 0: with two interfaces present, 0 and 1 succeed and 2 ends the enumeration.
    return index >= 0 && index < g_stack->presentInterfaces;
}
int GetInterfacePath(dxHandle, intptr_t iface, dxDevicePath* path) {
    *path = "fake-" + std::to_string(iface);
    return !g_stack->failInterfacePath;
}
void DestroySet(dxHandle set) {
    Release(&g_stack->liveSets, set);
}
dxHandle OpenDevicePath(const dxDevicePath&, std::string* error) {
    if (g_stack->failOpenPath)
        *error = "Access denied (insufficient permissions) (LIBUSB_ERROR_ACCESS)";
    return g_stack->failOpenPath ? dxNoHandle : NewHandle(&g_stack->liveFiles);
}
void CloseDevice(dxHandle file) {
    Release(&g_stack->liveFiles, file);
}
dxHandle NewEvent() {
    return NewHandle(&g_stack->liveEvents);
}
void CloseEvent(dxHandle event) {
    Release(&g_stack->liveEvents, event);
}
int ClassFromString(const char*, dxGuid* guid) {
    // Every string gives the same all-zero GUID, which does no harm here because the lookup
    // entries ignore the GUID they get.
    std::memset(guid, 0, sizeof(*guid));
    return 1;
}

// --- WinUSB ---
int Initialize(dxHandle file, dxHandle* winusb) {
    // The file handle must still be open, so initializing after CloseDevice fails.
    if (g_stack->failInitialize || g_stack->liveFiles.count(file) == 0) return 0;
    *winusb = NewHandle(&g_stack->liveInterfaces);
    return 1;
}
int Free(dxHandle winusb) {
    Release(&g_stack->liveInterfaces, winusb);
    return 1;
}
int QueryInterfaceSettings(dxHandle, uint8_t alternate, dxInterfaceDescriptor* d) {
    if (g_stack->failSettings || alternate != 0) return 0;
    std::memset(d, 0, sizeof(*d));
    d->bLength = 9;
    d->bDescriptorType = 4;
    // Follows `pipes`, so a test that changes the list changes the endpoint count along with what
    // QueryPipe returns.
    d->bNumEndpoints = static_cast<uint8_t>(g_stack->pipes.size());
    return 1;
}
int QueryDeviceInformation(dxHandle, uint32_t type, uint32_t* length, void* buffer) {
    if (g_stack->failSpeed || type != dxDeviceSpeed || *length < 1) return 0;
    *static_cast<uint8_t*>(buffer) = 2;
    return 1;
}
int QueryPipe(dxHandle, uint8_t, uint8_t index, dxPipeInformation* pipe) {
    if (index >= g_stack->pipes.size() || g_stack->failingPipeQueries.count(index)) return 0;
    *pipe = g_stack->pipes[index];
    return 1;
}
int SetPipePolicy(dxHandle, uint8_t pipe, uint32_t policy, uint32_t length, void* value) {
    // Only the transfer time-out with a 4-byte value is accepted; other policies fail and are not
    // recorded.
    if (policy != dxPipeTransferTimeout || length != 4) return 0;
    uint32_t ms;
    std::memcpy(&ms, value, 4);
    g_stack->timeouts.push_back({pipe, ms});
    return 1;
}
int ReadPipe(dxHandle winusb, uint8_t, uint8_t* buffer, uint32_t length, uint32_t* transferred,
             void*) {
    if (g_stack->liveInterfaces.count(winusb) == 0) return 0;
    g_stack->readCapacities.push_back(static_cast<int>(length));
    FakeUsbStack::Bytes reply;
    // Queued replies go first, each used once. With none left, the responder makes one from the
    // latest write, so a second read without a new write passes it the same request again.
    if (!g_stack->replies.empty()) {
        reply = g_stack->replies.front();
        g_stack->replies.pop_front();
    } else if (g_stack->responder && !g_stack->writes.empty()) {
        reply = g_stack->responder(g_stack->writes.back());
    } else {
        return 0;  // nothing to read: the pipe time-out runs out
    }
    // What exceeds the caller's buffer is dropped, not kept: a 516-byte reply read with room for
    // 64 delivers 64 bytes.
    const uint32_t n = reply.size() < length ? static_cast<uint32_t>(reply.size()) : length;
    if (n > 0) std::memcpy(buffer, reply.data(), n);
    *transferred = n;
    return 1;
}
int WritePipe(dxHandle winusb, uint8_t, uint8_t* buffer, uint32_t length, uint32_t* transferred,
              void*) {
    // A refused write is not recorded, so `writes` holds only those that succeeded.
    if (g_stack->failWrite || g_stack->liveInterfaces.count(winusb) == 0) return 0;
    g_stack->writes.emplace_back(buffer, buffer + length);
    *transferred = length;
    return 1;
}
int ControlTransfer(dxHandle winusb, dxSetupPacket setup, uint8_t* buffer, uint32_t length,
                    uint32_t* transferred, void*) {
    if (g_stack->failControl || g_stack->liveInterfaces.count(winusb) == 0) return 0;
    // Recorded before the buffer is checked, so a request that then fails for lack of room still
    // appears in `controls`.
    g_stack->controls.push_back(setup);
    // The top bit marks a device-to-host request, answered with the status low byte first: 0x0102
    // gives 02 01. The count reported is `statusBytes`, whatever was written, so a test can fake a
    // short answer.
    if (setup.requestType & 0x80) {
        if (buffer == nullptr || length < 2) return 0;
        buffer[0] = g_stack->status & 0xFF;
        buffer[1] = g_stack->status >> 8;
        if (transferred) *transferred = g_stack->statusBytes;
    }
    return 1;
}

}  // namespace

FakeUsbStack::FakeUsbStack() {
    g_stack = this;
    pipes = {{dxPipeBulk, 0x02, 64, 0}, {dxPipeBulk, 0x81, 64, 0}};
    const dxWinUsbEntries winusb = {Initialize,
                                    Free,
                                    QueryInterfaceSettings,
                                    QueryDeviceInformation,
                                    QueryPipe,
                                    SetPipePolicy,
                                    ReadPipe,
                                    WritePipe,
                                    ControlTransfer};
    const dxDeviceLookupEntries lookup = {
        GetClassDevices, EnumInterface, GetInterfacePath, DestroySet,      OpenDevicePath,
        CloseDevice,     NewEvent,      CloseEvent,       ClassFromString, nullptr};
    // ReplaceEntries hands back the table it replaces, which is kept for the destructor.
    m_savedWinUsb = dxWinUsbApi::Instance().ReplaceEntries(winusb);
    m_savedLookup = dxDeviceLookupApi::Instance().ReplaceEntries(lookup);
}

FakeUsbStack::~FakeUsbStack() {
    // The tables go back before g_stack is cleared, so no fake entry is still installed when the
    // pointer becomes null.
    dxWinUsbApi::Instance().ReplaceEntries(m_savedWinUsb);
    dxDeviceLookupApi::Instance().ReplaceEntries(m_savedLookup);
    g_stack = nullptr;
}

FakeUsbStack* FakeUsbStack::Current() {
    return g_stack;
}

void FakeUsbStack::RemoveWinUsbEntry(int index) {
    // Swapping in an empty table is the way to get hold of the current one; it is put back below
    // with one entry missing. Removals add up over several calls, and an index outside 0-8 changes
    // nothing.
    dxWinUsbEntries entries = dxWinUsbApi::Instance().ReplaceEntries(dxWinUsbEntries{});
    switch (index) {
        case 0:
            entries.Initialize = nullptr;
            break;
        case 1:
            entries.Free = nullptr;
            break;
        case 2:
            entries.QueryInterfaceSettings = nullptr;
            break;
        case 3:
            entries.QueryDeviceInformation = nullptr;
            break;
        case 4:
            entries.QueryPipe = nullptr;
            break;
        case 5:
            entries.SetPipePolicy = nullptr;
            break;
        case 6:
            entries.ReadPipe = nullptr;
            break;
        case 7:
            entries.WritePipe = nullptr;
            break;
        case 8:
            entries.ControlTransfer = nullptr;
            break;
    }
    dxWinUsbApi::Instance().ReplaceEntries(entries);
}

// Length and code go in low byte first, and the length includes the 4-byte header. Code 0x4300
// with payload 0A 0B gives 06 00 00 43 0A 0B.
FakeUsbStack::Bytes FakeUsbStack::Frame(uint16_t code, const Bytes& payload) {
    const uint16_t length = static_cast<uint16_t>(payload.size() + 4);
    Bytes frame(length);
    frame[0] = length & 0xFF;
    frame[1] = length >> 8;
    frame[2] = code & 0xFF;
    frame[3] = code >> 8;
    std::copy(payload.begin(), payload.end(), frame.begin() + 4);
    return frame;
}
