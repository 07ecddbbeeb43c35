#pragma once

#include <functional>

#include "bridge/DmxSource.h"
#include "usb/UsbDevice.h"

// The maker's USB interface as the bridge's DMX source: the first one
// present, or the one a picker chooses (one bridge, several interfaces).
class dxUsbDmxSource : public dxDmxSource {
  public:
    static const unsigned short kVendorId = 0x1781;
    static const unsigned short kProductId = 0x0B42;

    // Which interface to open now; false when none is ours at the moment.
    typedef std::function<bool(dxDevicePath* path)> Picker;
    // Told when the interface it had is closed.
    typedef std::function<void()> ReleaseFunction;

    dxUsbDmxSource() = default;
    dxUsbDmxSource(Picker pick, ReleaseFunction released)
        : m_pick(std::move(pick)), m_released(std::move(released)) {}
    ~dxUsbDmxSource() override { Close(); }

    bool Connect() override;
    ExchangeResult Exchange(const DmxFrame& out, DmxFrame& in) override;
    void Close() override;
    int32_t Version() const override { return m_device.Version(); }
    std::string OpenFailure() const override { return m_device.OpenFailure(); }

  private:
    Picker m_pick;
    ReleaseFunction m_released;
    bool m_picked = false;
    dxUsbDevice m_device;
};
