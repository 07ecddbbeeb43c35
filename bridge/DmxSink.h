#pragma once

#include <cstdint>

#include "dmx/DmxFrame.h"

// What sending one frame did: how many datagrams left, how many the system
// refused, and why the last one was refused (errno, or Winsock's code).
struct dxSendResult {
    int sent = 0;
    int refused = 0;
    int lastError = 0;
};

// Where the bridge's frames go: one frame on one 15-bit Art-Net Port-Address
// (Net, Sub-Net, Universe) per call.
class dxDmxSink {
  public:
    virtual ~dxDmxSink() = default;
    virtual dxSendResult SendFrame(uint16_t portAddress, const DmxFrame& frame) = 0;
};
