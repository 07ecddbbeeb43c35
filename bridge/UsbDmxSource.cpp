#include "bridge/UsbDmxSource.h"

bool dxUsbDmxSource::Connect() {
    if (m_pick) {
        dxDevicePath path;
        if (!m_pick(&path)) return false;
        m_picked = true;
        if (!m_device.ConnectPath(path)) {
            Close();
            return false;
        }
    } else if (!m_device.Connect(kVendorId, kProductId, 0)) {
        return false;
    }
    // The interface wants its start request once more after identification;
    // whatever it answers, the link counts as up.
    m_device.VendorRequest(1, 0, 1000);
    return true;
}

ExchangeResult dxUsbDmxSource::Exchange(const DmxFrame& out, DmxFrame& in) {
    const int n = m_device.ExchangeDmx(out, sizeof(DmxFrame), in);
    if (n < -1) return ExchangeResult::LinkFailed;
    if (n == -1) return ExchangeResult::OtherReply;
    return ExchangeResult::Received;
}

void dxUsbDmxSource::Close() {
    m_device.Close();
    if (m_picked && m_released) m_released();
    m_picked = false;
}
