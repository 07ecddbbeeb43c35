#pragma once

#include <vector>

#include "bridge/DmxSink.h"

// Sends each frame to several sinks (Art-Net and sACN at once), adding up
// what they did.
class dxFanOutSink : public dxDmxSink {
  public:
    explicit dxFanOutSink(std::vector<dxDmxSink*> sinks) : m_sinks(std::move(sinks)) {}

    dxSendResult SendFrame(uint16_t portAddress, const DmxFrame& frame) override {
        dxSendResult all;
        for (dxDmxSink* sink : m_sinks) {
            if (sink == nullptr) continue;
            const dxSendResult one = sink->SendFrame(portAddress, frame);
            all.sent += one.sent;
            all.refused += one.refused;
            if (one.refused > 0) all.lastError = one.lastError;
        }
        return all;
    }

  private:
    std::vector<dxDmxSink*> m_sinks;
};
