#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A plain UDP socket bound on loopback, for watching what the program sends.
class UdpReceiver {
  public:
    // With `shareAddress` the port may also be bound by a socket that asks for
    // address reuse (the endpoint on a fixed local port does).
    explicit UdpReceiver(const char* address = "127.0.0.1", uint16_t port = 6454,
                         bool shareAddress = false);
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The socket (a file descriptor, or a SOCKET on Windows).
    intptr_t Fd() const { return m_fd; }
    // The local port; the one the system chose when constructed with port 0.
    uint16_t Port() const;

    // Waits up to `timeoutMs` for one datagram; false when none came.
    bool Receive(std::vector<uint8_t>* datagram, int timeoutMs);
    // Every datagram already queued, without waiting.
    std::vector<std::vector<uint8_t>> Drain();

  private:
    intptr_t m_fd;
    bool m_started;
};
