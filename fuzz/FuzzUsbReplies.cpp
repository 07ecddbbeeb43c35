// The USB replies: the bridge connects, identifies and exchanges many frames
// in one run against a scripted interface whose every reply (bytes, length)
// and every transfer's outcome come from the fuzzer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bridge/BridgeCycle.h"
#include "bridge/UsbDmxSource.h"
#include "tests/support/FakeUsbStack.h"

namespace {

class Input {
  public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    FakeUsbStack::Bytes Take(size_t n) {
        FakeUsbStack::Bytes out;
        while (n-- > 0 && !Empty()) out.push_back(Byte());
        return out;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class CountingSink : public dxDmxSink {
  public:
    dxSendResult SendFrame(uint16_t, const DmxFrame& frame) override {
        unsigned sum = 0;
        for (unsigned char v : frame) sum += v;  // reads every slot
        m_sum += sum;
        return dxSendResult();
    }
    unsigned m_sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    FakeUsbStack stack;
    dxUsbDmxSource source;
    CountingSink sink;
    dxBridgeCycle bridge(source, &sink);

    stack.responder = [&input](const FakeUsbStack::Bytes& request) {
        // How the reply is made: a framed reply to this request, one with a
        // chosen code, raw bytes, or nothing (a failed read).
        const uint8_t how = input.Byte();
        const size_t length = static_cast<size_t>(input.Byte()) * 3;
        const uint16_t code = static_cast<uint16_t>(request[2] | (request[3] << 8));
        switch (how % 4) {
            case 0:
                return FakeUsbStack::Frame(code | 0x4000, input.Take(length));
            case 1:
                return FakeUsbStack::Frame(input.Byte() | (input.Byte() << 8), input.Take(length));
            case 2:
                return input.Take(length);
            default:
                return FakeUsbStack::Bytes();
        }
    };
    while (!input.Empty()) {
        const uint8_t faults = input.Byte();
        stack.failWrite = (faults & 0x07) == 1;
        stack.failControl = (faults & 0x07) == 2;
        stack.presentInterfaces = (faults & 0x38) == 0x38 ? 0 : 1;
        stack.status = static_cast<uint16_t>(faults * 257);
        // Skip the 5 s wait between attempts, so every input reaches the wire.
        for (int t = 0; t < 201 && !bridge.IsConnected(); ++t) bridge.Tick();
        bridge.Tick();
        if (bridge.IsConnected()) {
            if (source.Version() < 0 || source.Version() > 0x9999) abort();
        }
    }
    source.Close();
    if (!stack.AllReleased() || stack.doubleReleases != 0) abort();
    return 0;
}
