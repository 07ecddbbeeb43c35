#pragma once

#include <cstdint>
#include <string>

#include "dmx/DmxFrame.h"

// What one DMX exchange with the source gave.
enum class ExchangeResult {
    Received,    // a frame (possibly short) was delivered
    OtherReply,  // the source answered another command: skip this tick, stay up
    LinkFailed,  // the transfer or its framing failed: the link is gone
};

// Where the bridge's DMX comes from: something it connects to, exchanges one
// frame with per tick, and closes when the link fails.
class dxDmxSource {
  public:
    virtual ~dxDmxSource() = default;

    // Opens, starts and identifies the source; false leaves it closed.
    virtual bool Connect() = 0;
    // Sends `out` and receives into `in`. Slots that a short reply does not
    // deliver keep the values `in` held before the call.
    virtual ExchangeResult Exchange(const DmxFrame& out, DmxFrame& in) = 0;
    virtual void Close() = 0;
    // The firmware version as BCD (0x0102 for 1.02), once connected.
    virtual int32_t Version() const = 0;
    // After a Connect that failed because the source is there but could not
    // be opened: where it is and why, for the user to act on; else empty.
    virtual std::string OpenFailure() const { return std::string(); }
};
