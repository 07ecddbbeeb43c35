#pragma once

#include <cstdint>

#include "bridge/DmxPort.h"

// Where the bridge's frames go: one frame on one 8-bit port address per call.
class dxDmxSink {
  public:
    virtual ~dxDmxSink() = default;
    virtual void SendFrame(uint8_t portAddress, const DmxFrame& frame) = 0;
};
