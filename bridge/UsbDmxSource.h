#pragma once

#include "bridge/DmxSource.h"
#include "usb/UsbDevice.h"

// The maker's USB interface as the bridge's DMX source.
class dxUsbDmxSource : public dxDmxSource {
  public:
    static const unsigned short kVendorId = 0x1781;
    static const unsigned short kProductId = 0x0B42;

    bool Connect() override;
    ExchangeResult Exchange(const DmxFrame& out, DmxFrame& in) override;
    void Close() override { m_device.Close(); }
    int32_t Version() const override { return m_device.Version(); }
    std::string OpenFailure() const override { return m_device.OpenFailure(); }

  private:
    dxUsbDevice m_device;
};
