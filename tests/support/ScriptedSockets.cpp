/*
 * Hands out sockets that touch no network and write what they are asked to do into the
 * ScriptedSockets that opened them. The records of all sockets share the same lists, in call
 * order. Each socket keeps a reference to its owner, which must outlive it.
 */
#include "tests/support/ScriptedSockets.h"

namespace {

class ScriptedSocket : public dxUdpSocket {
  public:
    ScriptedSocket(ScriptedSockets& owner, const dxUdpOptions& options, bool open)
        : m_owner(owner), m_options(options), m_open(open) {}
    int SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) override {
        // Read at each send, so a test can change it while sockets are open. A refused send is not
        // recorded.
        if (m_options.setMulticast && m_owner.refuseSacn != 0) return m_owner.refuseSacn;
        m_owner.sent.push_back({address, port, std::vector<uint8_t>(data, data + size)});
        return 0;
    }
    bool JoinGroup(uint32_t group, uint32_t) override {
        m_owner.joined.push_back(group);
        return true;
    }
    bool IsOpen() const override { return m_open; }
    const std::string& Error() const override { return m_owner.failure; }

  private:
    ScriptedSockets& m_owner;
    dxUdpOptions m_options;
    bool m_open;
};

}  // namespace

std::unique_ptr<dxUdpSocket> ScriptedSockets::Open(const dxUdpOptions& options) {
    // Recorded even when the open is to fail: the caller then still gets a socket, one whose
    // IsOpen is false.
    opened.push_back(options);
    const bool fails = failMulticastSender && options.setMulticast;
    return std::unique_ptr<dxUdpSocket>(new ScriptedSocket(*this, options, !fails));
}
