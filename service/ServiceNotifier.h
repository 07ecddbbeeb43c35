#pragma once

#include <chrono>
#include <string>

// Tells systemd how the service is doing, when it runs under systemd with
// Type=notify (NOTIFY_SOCKET set): READY=1 once set up, STATUS= whenever the
// one-line state changes, RELOADING=1 around a reload, STOPPING=1 at the
// end, and WATCHDOG=1 from the tick loop, so that a cycle that hangs gets the
// service restarted (WatchdogSec= in the unit). Without NOTIFY_SOCKET, and on
// systems without systemd, it does nothing.
class dxServiceNotifier {
  public:
    typedef std::chrono::steady_clock Clock;

    dxServiceNotifier();

    void Ready(const std::string& status);
    void Reloading();
    void Stopping();
    // Sends STATUS= when `status` differs from the last one sent.
    void Status(const std::string& status);
    // At least every kTickPeriod while the bridge works: WATCHDOG=1 when
    // one is due (every second at least, and at least twice within the
    // watchdog's time).
    static constexpr std::chrono::milliseconds kTickPeriod{100};
    void Tick(Clock::time_point now);

  private:
    void Send(const std::string& state);

    bool m_active = false;
    std::chrono::microseconds m_watchdogInterval{0};
    Clock::time_point m_nextWatchdog;
    std::string m_status;
};
