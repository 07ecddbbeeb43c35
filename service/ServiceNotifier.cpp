/*
 * Passes the service's state to systemd through sd_notify, with Send as the one way out. The
 * constructor reads the environment once and settles whether messages are sent and how often the
 * watchdog is fed. Built without systemd support, the object stays inactive.
 */
#include "service/ServiceNotifier.h"

#include <algorithm>
#include <cstdlib>

#ifdef VELDRIN_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

dxServiceNotifier::dxServiceNotifier() {
#ifdef VELDRIN_HAVE_SYSTEMD
    m_active = std::getenv("NOTIFY_SOCKET") != nullptr;
    uint64_t usec = 0;
    if (m_active && sd_watchdog_enabled(0, &usec) > 0) {
        // Half the watchdog's time, but one second at most: 30 s gives 1 s, 1 s gives 500 ms.
        m_watchdogInterval = std::min(std::chrono::microseconds(usec / 2),
                                      std::chrono::microseconds(std::chrono::seconds(1)));
    }
#endif
}

void dxServiceNotifier::Send(const std::string& state) {
#ifdef VELDRIN_HAVE_SYSTEMD
    if (m_active) sd_notify(0, state.c_str());
#else
    (void)state;
#endif
}

void dxServiceNotifier::Ready(const std::string& status) {
    m_status = status;
    Send("READY=1\nSTATUS=" + status);
}

void dxServiceNotifier::Reloading() {
    Send("RELOADING=1");
}

void dxServiceNotifier::Stopping() {
    Send("STOPPING=1");
}

void dxServiceNotifier::Status(const std::string& status) {
    // Ready stores its text here too, so repeating it sends nothing.
    if (status == m_status) return;
    m_status = status;
    Send("STATUS=" + status);
}

constexpr std::chrono::milliseconds dxServiceNotifier::kTickPeriod;

void dxServiceNotifier::Tick(Clock::time_point now) {
    // An interval of 0 means no watchdog was asked for.
    if (m_watchdogInterval.count() == 0 || now < m_nextWatchdog) return;
    // Tick comes every kTickPeriod: due that much early, it is never late.
    m_nextWatchdog = now + m_watchdogInterval - kTickPeriod;
    Send("WATCHDOG=1");
}
