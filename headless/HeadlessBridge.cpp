#include "headless/HeadlessBridge.h"

#include <wx/string.h>

#include "bridge/UsbDmxSource.h"
#include "headless/HeadlessOptions.h"
#include "headless/TickClock.h"
#include "settings/SettingsStore.h"

namespace {

const int kTicksPerSecond = 1000 / bridge::kTickMs;

}  // namespace

dxHeadlessBridge::dxHeadlessBridge(dxDmxSource& source, const std::string& address,
                                   UniverseCode universe, bool verbose, LogFunction log,
                                   uint16_t destinationPort)
    : m_source(source), m_log(std::move(log)), m_verbose(verbose), m_bridge(source, nullptr) {
    // The socket's set-up failures go to the log, not to standard error.
    dxArtnetSocket::SetMessageFunction(m_log);
    m_socket.reset(new dxArtnetSocket(true, destinationPort));
    m_sink.reset(new dxArtnetSink(*m_socket, m_destination));
    m_bridge.SetSink(m_sink.get());
    m_destination.SetText(address);
    m_bridge.SetUniverse(universe);
}

dxHeadlessBridge::~dxHeadlessBridge() {
    dxArtnetSocket::SetMessageFunction(nullptr);
}

void dxHeadlessBridge::Tick() {
    m_bridge.Tick();
    ++m_ticks;
    LogChanges();
    if (m_verbose && m_ticks % kTicksPerSecond == 0) LogCountersEverySecond();
}

void dxHeadlessBridge::Run(const std::atomic<bool>& stop) {
    dxTickClock clock(std::chrono::milliseconds(bridge::kTickMs));
    while (!stop) {
        Tick();
        clock.WaitForNextTick();
    }
    m_source.Close();
}

void dxHeadlessBridge::LogChanges() {
    dxBridgeState state;
    state.connected = m_bridge.IsConnected();
    state.answeringWrongly = m_bridge.IsAnsweringWrongly();
    state.firmwareVersion = state.connected ? m_source.Version() : 0;
    state.universe = m_bridge.Universe();
    state.destination = m_destination.Get();
    for (const std::string& line : m_stateLog.Report(state)) m_log(line);
}

void dxHeadlessBridge::LogCountersEverySecond() {
    const dxBridgeCounters& now = m_bridge.Counters();
    m_log("last second: " + std::to_string(now.packetsSent - m_countersAtLastSecond.packetsSent) +
          " packets sent, " +
          std::to_string(now.framesChanged - m_countersAtLastSecond.framesChanged) +
          " frames changed");
    m_countersAtLastSecond = now;
}

int RunHeadlessBridge(const dxHeadlessOptions& options, const std::atomic<bool>& stop,
                      const dxHeadlessBridge::LogFunction& log) {
    wxString address = "127.0.0.1";
    UniverseCode universe = 0x2FF;
    LoadStoredSettings(&address, &universe);
    if (options.hasAddress) address = wxString::FromUTF8(options.address.c_str());
    if (options.hasUniverse) universe = options.universe;

    dxUsbDmxSource source;
    dxHeadlessBridge bridge(source, std::string(address.utf8_str()), universe, options.verbose,
                            log);
    if (!bridge.Ready()) return 1;
    bridge.Run(stop);
    log("stopped");
    return 0;
}
