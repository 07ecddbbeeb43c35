#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

// The bridge's web page, for a phone or a laptop at front of house: a
// read-only view of the same state as the status socket, served by
// libmicrohttpd on threads of its own (one a connection, at most
// kMaxConnections), so that no client, slow or hostile, ever holds up an
// engine's tick. Every asset is the bridge's own; nothing comes from outside.
//
//   /             the page (HTML), /app.js and /style.css with it
//   /api/status   the state as `veldrin-bridge --status` gives it (JSON)
//   /events       the same as Server-Sent Events, each time it changes
//
// There is nothing to change and no action to take: any other method than
// GET (or HEAD) is refused.
class dxWebServer {
  public:
    static const unsigned kMaxConnections = 32;
    static const unsigned kMaxStreams = 16;  // live pages
    static const unsigned kIdleTimeoutSeconds = 10;
    static const size_t kRequestMemory = 16 * 1024;  // request line and headers

    dxWebServer();
    ~dxWebServer();
    dxWebServer(const dxWebServer&) = delete;
    dxWebServer& operator=(const dxWebServer&) = delete;

    // Listens on `address`:`port` (host byte order); false, with `error`,
    // when that cannot be had.
    bool Start(uint32_t address, uint16_t port, std::string* error);
    // Names besides its address that the page answers to (http-host=);
    // before Start. A request naming another host gets 421.
    void SetHostNames(const std::vector<std::string>& names) { m_hostNames = names; }
    void Stop();

    // Whether anyone is looking: a live page, or a request in the last
    // seconds. The state need not be made for nobody.
    bool Wanted() const;
    // The newest state, as JSON; from the main thread.
    void Publish(const std::string& json);

    // For the server's callbacks, on its threads.
    int Answer(MHD_Connection* connection, const std::string& url, const std::string& method);
    // Waits up to `ms` for a state newer than `seen`; true with it. False at
    // once when the server stops.
    bool WaitForNewer(uint64_t seen, int ms, std::string* json, uint64_t* version);
    bool Stopping() const { return m_stopping; }
    void StreamEnded() { --m_streams; }

  private:
    int SendStream(MHD_Connection* connection);
    int SendText(MHD_Connection* connection, unsigned status, const std::string& body,
                 const char* type, const char* cache);

    MHD_Daemon* m_daemon = nullptr;
    mutable std::mutex m_mutex;  // guards the three below
    std::condition_variable m_changed;
    std::string m_json;
    std::vector<std::string> m_hostNames;
    uint64_t m_version = 0;
    std::atomic<unsigned> m_streams{0};
    std::atomic<int64_t> m_lastRequest{0};  // steady clock, ms
    std::atomic<bool> m_stopping{false};
};
