/*
 * Lets several engines share one Art-Net node. The channels own Shared together while the pool
 * keeps only a weak_ptr, so the first Open creates the node and its port, and the last channel to
 * go destroys them. The channels reach the node under Shared's mutex. Whichever engine runs
 * Service does the port's work for all, and each channel then delivers its own input's queued
 * events.
 */
#include "bridge/NodesPool.h"

#include <thread>

struct dxNodesPool::Shared {
    Shared(size_t inputs, dxUdpSocketFactory& sockets) : output(sockets), events(inputs) {
        output.Node().SetInputCount(inputs);
        for (size_t i = 0; i < inputs; ++i)
            output.Node().SetPortAddress(i, dxArtnetNode::kNoPortAddress);
        // Runs while a channel holds the mutex, so it only queues the event; locking here would
        // deadlock.
        output.SetEventFunction(
            [this](const dxArtnetNode::Event& e) { events.at(e.input).push_back(e); });
    }

    std::mutex mutex;  // guards all below
    dxNodesOutput output;
    std::vector<std::vector<dxArtnetNode::Event>> events;  // each input's, not yet told
};

// One input's view of the shared node.
class dxNodesPool::Channel : public dxNodesChannel, private dxDmxSink {
  public:
    Channel(std::shared_ptr<Shared> shared, size_t input)
        : m_shared(std::move(shared)),
          m_input(input),
          m_sink(m_shared->output.Port(), m_shared->output.Node(), input) {}
    // Shared may live on with other channels, so the input is handed back without a Port-Address
    // or old events for a later channel to inherit. The guard ends before m_shared is let go, as
    // the mutex lives inside it.
    ~Channel() override {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->output.Node().SetPortAddress(m_input, dxArtnetNode::kNoPortAddress);
        m_shared->output.Node().SetBackup(m_input, false);
        m_shared->events[m_input].clear();
    }

    bool IsOpen() const override {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        return m_shared->output.IsOpen();
    }
    dxDmxSink* Sink() override { return this; }
    void SetPortAddress(uint16_t portAddress) override {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->output.Node().SetPortAddress(m_input, portAddress);
    }
    void Service(bool receivingDmx) override {
        std::vector<dxArtnetNode::Event> mine;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            if (m_shared->output.IsOpen()) {
                m_shared->output.Node().SetReceivingDmx(m_input, receivingDmx);
            }
            m_shared->output.ServiceShared();
            mine.swap(m_shared->events[m_input]);
        }
        // Told after the lock is released, so a handler may call back into this channel, say
        // NodeCount, which takes the same non-recursive mutex.
        if (m_onEvent) {
            for (const dxArtnetNode::Event& e : mine) m_onEvent(e);
        }
    }
    // The engines take turns at the port in their ticks instead.
    bool CanWaitForDatagrams() const override { return false; }
    // Sleeps the whole time without the lock, leaving the node free for the other engines.
    bool WaitReadable(int timeoutMs) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
    void SetEventFunction(dxArtnetNode::EventFunction onEvent) override {
        m_onEvent = std::move(onEvent);
    }
    void SetBackup(bool backup, bool standingBy) override {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->output.Node().SetBackup(m_input, backup);
        m_shared->output.Node().SetStandingBy(m_input, standingBy);
    }
    std::vector<dxArtnetNode::Sender> Senders() const override {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        return m_shared->output.Node().Senders(m_input);
    }
    size_t NodeCount() const override {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        return m_shared->output.Node().Nodes(m_input).size();
    }
    std::vector<dxArtnetNode::Node> Nodes() const override {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        return m_shared->output.Node().Nodes(m_input);
    }

  private:
    dxSendResult SendFrame(uint16_t portAddress, const DmxFrame& frame) override {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        return m_sink.SendFrame(portAddress, frame);
    }

    std::shared_ptr<Shared> m_shared;
    size_t m_input;
    dxNodesSink m_sink;
    dxArtnetNode::EventFunction m_onEvent;
};

// Finding or creating Shared under one lock keeps two engines that open at once from making a node
// each. `input` must be below the pool's input count, since it indexes the event queues.
std::unique_ptr<dxNodesChannel> dxNodesPool::Open(size_t input) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<Shared> shared = m_shared.lock();
    if (shared == nullptr) {
        shared = std::make_shared<Shared>(m_inputs, m_sockets);
        m_shared = shared;
    }
    return std::unique_ptr<dxNodesChannel>(new Channel(shared, input));
}
