#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <vector>

#include "usb/DeviceLookupApi.h"
#include "usb/WinUsbApi.h"

// A USB stack in memory, put in place of both process-wide tables for as long
// as it lives. Each step of an open can be made to fail, the interface's pipes
// and replies are scripted, and every handle is tracked so a test can check
// that each is released exactly once.
class FakeUsbStack {
  public:
    FakeUsbStack();
    ~FakeUsbStack();
    FakeUsbStack(const FakeUsbStack&) = delete;
    FakeUsbStack& operator=(const FakeUsbStack&) = delete;

    typedef std::vector<uint8_t> Bytes;

    // --- the scripted stack ---
    int presentInterfaces = 1;
    bool failClassDevices = false;
    bool failInterfacePath = false;
    bool failOpenPath = false;
    bool failInitialize = false;
    bool failSpeed = false;
    bool failSettings = false;
    bool failWrite = false;
    bool failControl = false;
    std::vector<dxPipeInformation> pipes;  // default: bulk OUT 0x02, bulk IN 0x81
    std::set<int> failingPipeQueries;      // pipe indices whose query fails
    // Replies handed out by ReadPipe, oldest first. When empty, `responder`
    // (if set) answers the last written frame; otherwise the read fails as a
    // time-out would.
    std::deque<Bytes> replies;
    std::function<Bytes(const Bytes& request)> responder;
    uint16_t status = 0;       // what status request 2 answers
    uint32_t statusBytes = 2;  // how many bytes of it come back

    // Removes one of the nine WinUSB entries, as a missing DLL export would.
    void RemoveWinUsbEntry(int index);

    // --- what the stack saw ---
    std::vector<Bytes> writes;
    std::vector<dxSetupPacket> controls;
    std::vector<std::pair<uint8_t, uint32_t>> timeouts;  // pipe id, milliseconds
    std::vector<int> readCapacities;
    int opensAttempted = 0;
    int doubleReleases = 0;
    std::set<dxHandle> liveSets, liveFiles, liveInterfaces, liveEvents;
    bool AllReleased() const {
        return liveSets.empty() && liveFiles.empty() && liveInterfaces.empty() &&
               liveEvents.empty();
    }

    // A reply frame: length, code, payload.
    static Bytes Frame(uint16_t code, const Bytes& payload);

    static FakeUsbStack* Current();

  private:
    dxWinUsbEntries m_savedWinUsb;
    dxDeviceLookupEntries m_savedLookup;
};
