#include "net/SharedPortFactory.h"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>
#include <vector>

namespace {

struct Datagram {
    std::vector<uint8_t> bytes;
    dxDatagramInfo info;
};

// A flood cannot keep one reader in the loop: the rest waits for the next read.
const int kMaxReadAtOnce = 1024;

}  // namespace

constexpr size_t dxSharedPortFactory::kQueueLimit;

// The one system socket of a port, and what each view has not read yet.
class dxSharedPortFactory::Port {
  public:
    explicit Port(std::unique_ptr<dxUdpSocket> socket) : m_socket(std::move(socket)) {}

    std::mutex mutex;  // guards everything here

    dxUdpSocket& Socket() { return *m_socket; }
    void AddReader(std::deque<Datagram>* queue) { m_queues.push_back(queue); }
    void RemoveReader(std::deque<Datagram>* queue) {
        m_queues.erase(std::remove(m_queues.begin(), m_queues.end(), queue), m_queues.end());
    }

    // Everything waiting on the socket, a copy to every view.
    void Drain() {
        uint8_t buffer[2048];
        for (int i = 0; i < kMaxReadAtOnce; ++i) {
            Datagram d;
            size_t size = 0;
            if (!m_socket->Receive(buffer, sizeof(buffer), &size, &d.info)) return;
            d.bytes.assign(buffer, buffer + size);
            for (std::deque<Datagram>* q : m_queues) {
                if (q->size() >= kQueueLimit) q->pop_front();
                q->push_back(d);
            }
        }
    }

    // A group is joined on the system socket while any view wants it.
    bool Join(uint32_t group, uint32_t interfaceAddress) {
        int& members = m_groups[std::make_pair(group, interfaceAddress)];
        // Joined again every time it is asked, so that a membership the
        // system dropped (an interface deleted and made again) comes back.
        const bool joined = m_socket->JoinGroup(group, interfaceAddress);
        if (!joined && members == 0) return false;
        ++members;
        return true;
    }
    void Leave(uint32_t group, uint32_t interfaceAddress) {
        auto it = m_groups.find(std::make_pair(group, interfaceAddress));
        if (it == m_groups.end()) return;
        if (--it->second > 0) return;
        m_groups.erase(it);
        m_socket->LeaveGroup(group, interfaceAddress);
    }

  private:
    std::unique_ptr<dxUdpSocket> m_socket;
    std::vector<std::deque<Datagram>*> m_queues;
    std::map<std::pair<uint32_t, uint32_t>, int> m_groups;  // views that joined each
};

// One input's socket on a shared port.
class dxSharedPortFactory::View : public dxUdpSocket {
  public:
    explicit View(std::shared_ptr<Port> port) : m_port(std::move(port)) {
        std::lock_guard<std::mutex> lock(m_port->mutex);
        m_port->AddReader(&m_queue);
    }
    ~View() override {
        std::lock_guard<std::mutex> lock(m_port->mutex);
        for (const auto& g : m_groups) m_port->Leave(g.first, g.second);
        m_port->RemoveReader(&m_queue);
    }

    int SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) override {
        std::lock_guard<std::mutex> lock(m_port->mutex);
        return m_port->Socket().SendTo(address, port, data, size);
    }
    bool Receive(uint8_t* buffer, size_t capacity, size_t* size, dxDatagramInfo* info) override {
        std::lock_guard<std::mutex> lock(m_port->mutex);
        m_port->Drain();
        if (m_queue.empty()) return false;
        const Datagram& d = m_queue.front();
        *size = std::min(capacity, d.bytes.size());
        std::copy(d.bytes.begin(), d.bytes.begin() + static_cast<std::ptrdiff_t>(*size), buffer);
        if (info != nullptr) *info = d.info;
        m_queue.pop_front();
        return true;
    }
    bool WaitReadable(int timeoutMs) override {
        {
            std::lock_guard<std::mutex> lock(m_port->mutex);
            if (!m_queue.empty()) return true;
        }
        // Another view may read what woke this one: then it is in our queue.
        return m_port->Socket().WaitReadable(timeoutMs);
    }
    bool JoinGroup(uint32_t group, uint32_t interfaceAddress) override {
        std::lock_guard<std::mutex> lock(m_port->mutex);
        const auto key = std::make_pair(group, interfaceAddress);
        if (m_groups.count(key) > 0) {
            m_port->Socket().JoinGroup(group, interfaceAddress);  // taken up again if lost
            return true;
        }
        if (!m_port->Join(group, interfaceAddress)) return false;
        m_groups.insert(key);
        return true;
    }
    bool LeaveGroup(uint32_t group, uint32_t interfaceAddress) override {
        std::lock_guard<std::mutex> lock(m_port->mutex);
        if (m_groups.erase(std::make_pair(group, interfaceAddress)) == 0) return false;
        m_port->Leave(group, interfaceAddress);
        return true;
    }
    uint32_t LocalAddressFor(uint32_t peer) override {
        std::lock_guard<std::mutex> lock(m_port->mutex);
        return m_port->Socket().LocalAddressFor(peer);
    }
    bool IsOpen() const override {
        std::lock_guard<std::mutex> lock(m_port->mutex);
        return m_port->Socket().IsOpen();
    }
    bool Open() override {
        std::lock_guard<std::mutex> lock(m_port->mutex);
        return m_port->Socket().Open();
    }
    const std::string& Error() const override {
        std::lock_guard<std::mutex> lock(m_port->mutex);
        return m_port->Socket().Error();
    }
    bool BroadcastRefused() const override {
        std::lock_guard<std::mutex> lock(m_port->mutex);
        return m_port->Socket().BroadcastRefused();
    }
    dxSocketHandle Handle() const override {
        std::lock_guard<std::mutex> lock(m_port->mutex);
        return m_port->Socket().Handle();
    }

  private:
    std::shared_ptr<Port> m_port;
    std::deque<Datagram> m_queue;                      // guarded by the port's mutex
    std::set<std::pair<uint32_t, uint32_t>> m_groups;  // guarded by the port's mutex
};

std::unique_ptr<dxUdpSocket> dxSharedPortFactory::Open(const dxUdpOptions& options) {
    // A socket bound to one multicast group hears only that group: each
    // input may have its own.
    if (options.localPort == 0 || options.localAddress != 0) return m_below.Open(options);
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<Port> port = m_ports[options.localPort].lock();
    if (port == nullptr) {
        port = std::make_shared<Port>(m_below.Open(options));
        m_ports[options.localPort] = port;
    }
    return std::unique_ptr<dxUdpSocket>(new View(port));
}
