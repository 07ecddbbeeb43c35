#include "bridge/BridgeEngine.h"

#include "bridge/TickClock.h"

dxBridgeEngine::dxBridgeEngine(dxDmxSource& source, UniverseCode universe)
    : m_source(source), m_bridge(source, nullptr) {
    m_choice.universe = universe;
    m_bridge.SetUniverse(universe);
}

dxBridgeEngine::~dxBridgeEngine() {
    Stop();
}

void dxBridgeEngine::Choose(const std::function<void(Choice&)>& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    change(m_choice);
    ++m_choice.version;
}

void dxBridgeEngine::SetUniverse(UniverseCode universe) {
    Choose([universe](Choice& c) { c.universe = universe; });
}

void dxBridgeEngine::UseAddress(const std::string& text) {
    Choose([&text](Choice& c) {
        c.output = Output::Address;
        c.address = text;
    });
}

void dxBridgeEngine::UseNodes() {
    Choose([](Choice& c) { c.output = Output::Nodes; });
}

void dxBridgeEngine::UseSacn(const dxSacnSink::Identity& identity) {
    Choose([&identity](Choice& c) {
        c.output = Output::Sacn;
        c.sacn = identity;
    });
}

void dxBridgeEngine::SetArtnetSocket(std::unique_ptr<dxArtnetSocket> socket) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handedSocket = std::move(socket);
    ++m_choice.version;
}

void dxBridgeEngine::Start(StateListener onChange) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listener = std::move(onChange);
    }
    m_thread = std::thread([this] { Run(); });
}

void dxBridgeEngine::Stop() {
    if (m_stopped) return;
    m_stopped = true;
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    EndSacn();  // receivers let go of the universe at once
    m_nodes.reset();
    m_bridge.SetSink(nullptr);
    m_source.Close();
}

dxBridgeEngine::State dxBridgeEngine::GetState() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void dxBridgeEngine::Run() {
    dxTickClock clock{std::chrono::milliseconds(bridge::kTickMs)};
    while (!m_stop) {
        Tick();
        clock.WaitForNextTick();
    }
}

void dxBridgeEngine::Tick() {
    ApplyChoice();
    if (m_sacnSink != nullptr) {
        m_sacnSink->Tick(dxSacnSink::Clock::now(), m_bridge.IsConnected());
    }
    if (m_nodes != nullptr) m_nodes->Service(m_bridge.IsConnected());
    m_bridge.Tick();
    ++m_ticks;
    PublishState();
}

// What was chosen since the last tick, all at once.
void dxBridgeEngine::ApplyChoice() {
    Choice choice;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_choice.version == m_appliedVersion) return;
        choice = m_choice;
        if (m_handedSocket != nullptr) {
            m_artnetSink.reset();
            m_artnet = std::move(m_handedSocket);
            m_artnetSink.reset(new dxArtnetSink(*m_artnet, m_destination));
        }
    }
    m_appliedVersion = choice.version;
    m_bridge.SetUniverse(choice.universe);
    ChooseOutput(choice);
}

void dxBridgeEngine::ChooseOutput(const Choice& choice) {
    if (choice.output != Output::Sacn) EndSacn();
    if (choice.output != Output::Nodes) m_nodes.reset();  // leaves port 6454 to others
    // A host name already being looked up is not looked up again.
    const std::string text = choice.output == Output::Address ? choice.address : std::string();
    if (m_destination.Get().text != text) m_destination.SetText(text);
    m_output = choice.output;
    switch (choice.output) {
        case Output::None:
            m_bridge.SetSink(nullptr);
            break;
        case Output::Address:
            m_bridge.SetSink(m_artnetSink.get());
            break;
        case Output::Nodes:
            // A port that another program holds is tried again every few
            // seconds; nothing is sent until then.
            if (m_nodes == nullptr) m_nodes.reset(new dxNodesOutput());
            m_nodes->SetPortAddress(static_cast<uint8_t>(choice.universe & 0xFF));
            m_bridge.SetSink(m_nodes->Sink());
            break;
        case Output::Sacn:
            // The defaults: the universe's multicast group, the system's
            // interface, loopback on so that a receiver here hears it.
            if (m_sacnSink == nullptr) {
                m_sacnSocket.reset(new dxSacnSocket(dxSacnSocket::Options()));
                m_sacnSink.reset(new dxSacnSink(*m_sacnSocket, choice.sacn));
            }
            m_bridge.SetSink(m_sacnSink.get());
            break;
    }
}

void dxBridgeEngine::EndSacn() {
    if (m_sacnSink == nullptr) return;
    m_bridge.SetSink(nullptr);
    m_sacnSink->Terminate();
    m_sacnSink.reset();
    m_sacnSocket.reset();
}

void dxBridgeEngine::PublishState() {
    State now;
    now.connected = m_bridge.IsConnected();
    now.universe = m_bridge.Universe();
    now.output = m_output;
    if (m_nodes != nullptr) {
        now.nodesPortOpen = m_nodes->IsOpen();
        now.nodeCount = m_nodes->Nodes().size();
    }
    StateListener listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (now == m_state) return;
        m_state = now;
        listener = m_listener;
    }
    if (listener) listener();
}
