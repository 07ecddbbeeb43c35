// Both programs' cycles under wine against the scripted WinUSB table, for
// 10 s each: 400 exchanges, within 2 %. This shows that the clock's Windows
// path (the high-resolution waitable timer, or the raised timer resolution)
// runs and keeps the cadence on the Windows APIs. Wine's timers are the
// host's, so it says nothing of the granularity of a real Windows tick.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/buffer.h>
#include <wx/evtloop.h>
#include <wx/string.h>
// after those two
#include <wx/msw/registry.h>

#include "app/VeldrinDlg.h"
#include "bridge/BridgeEngine.h"
#include "bridge/UsbDmxSource.h"
#include "settings/SettingsStore.h"
#include "tests/support/Cadence.h"
#include "tests/support/FakeUsbStack.h"
#include "tests/support/UdpReceiver.h"

namespace {

typedef std::chrono::steady_clock Clock;
typedef FakeUsbStack::Bytes Bytes;

const std::chrono::seconds kStretch(10);

// The scripted interface, noting when each DMX exchange reached it.
class TimedInterface {
  public:
    explicit TimedInterface(FakeUsbStack& stack) {
        stack.responder = [this](const Bytes& request) { return Answer(request); };
    }

    // Exchanges in the `kStretch` from the first one on.
    size_t ExchangesInStretch() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_exchanges.empty()) return 0;
        return MeasureCadence(m_exchanges, m_exchanges.front(), m_exchanges.front() + kStretch)
            .exchanges;
    }
    bool StretchIsOver() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_exchanges.empty() && Clock::now() > m_exchanges.front() + kStretch;
    }

  private:
    Bytes Answer(const Bytes& request) {
        const uint16_t code = static_cast<uint16_t>(request[2] | (request[3] << 8));
        if (code != 0x0300) return FakeUsbStack::Frame(code | 0x4000, Bytes(192, 0));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_exchanges.push_back(Clock::now());
        return FakeUsbStack::Frame(0x4300, Bytes(512, 0));
    }

    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_exchanges;
};

void ExpectFourHundred(const char* program, size_t exchanges) {
    std::printf("%s under wine: %zu exchanges in 10 s\n", program, exchanges);
    EXPECT_GE(exchanges, 392u) << program;
    EXPECT_LE(exchanges, 408u) << program;
}

TEST(CadenceUnderWine, TheHeadlessBridgeExchanges400TimesIn10Seconds) {
    FakeUsbStack stack;
    TimedInterface device(stack);
    UdpReceiver receiver("127.0.0.1", 0);  // the packets' destination
    dxUsbDmxSource source;
    dxBridgeEngine engine(source, 0x20A);
    engine.SetArtnetSocket(
        std::unique_ptr<dxArtnetSocket>(new dxArtnetSocket(true, receiver.Port())));
    engine.UseAddress("127.0.0.1");
    engine.Start();
    const Clock::time_point giveUp = Clock::now() + kStretch + std::chrono::seconds(20);
    while (!device.StretchIsOver() && Clock::now() < giveUp) {
        receiver.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine.Stop();
    ExpectFourHundred("veldrin-bridge", device.ExchangesInStretch());
}

TEST(CadenceUnderWine, TheDialogExchanges400TimesIn10Seconds) {
    FakeUsbStack stack;
    TimedInterface device(stack);
    const wxString vendor = wxTheApp->GetVendorName();
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        dxVeldrinDlg* dialog = new dxVeldrinDlg(nullptr, wxID_ANY, "Veldrin Interface",
                                                wxDefaultPosition, wxDefaultSize);
        dialog->Show();
        const Clock::time_point giveUp = Clock::now() + kStretch + std::chrono::seconds(20);
        while (!device.StretchIsOver() && Clock::now() < giveUp) {
            loop.YieldFor(wxEVT_CATEGORY_ALL);
            wxTheApp->ProcessIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        delete dialog;
    }
    ExpectFourHundred("veldrin-interface", device.ExchangesInStretch());

    // The dialog saved under the program's own key: leave no trace there.
    wxRegKey(wxRegKey::HKCU, wxString("Software\\") + kSettingsVendor + "\\VeldrinInterface")
        .DeleteSelf();
    wxTheApp->SetVendorName(vendor);
}

}  // namespace
