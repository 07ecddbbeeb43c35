/*
 * Serves a read-only page, its JSON state and a live stream of that state, all from one string
 * under a lock and a version number that counts its changes. Publish replaces the string and wakes
 * the waiters. Connection threads enter through OnRequest and go on to Answer, which replies at
 * once, waits briefly for a newer state, or sets up a stream whose thread then waits in
 * ReadStream. Stop has to wake those waiters before the library can end their threads.
 */
#include "views/web/WebServer.h"

#include "views/web/HostCheck.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif
#include <microhttpd.h>

#include <chrono>
#include <cstring>

#include "views/web/WebAssets.h"

namespace {

const unsigned kMisdirected = 421;

// A thread per connection, each waiting with poll(); Windows' build of the
// library picks what its system has.
#ifdef _WIN32
const unsigned kThreading =
    MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO;
#else
const unsigned kThreading =
    MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
#endif

// Steady, so that setting the system's clock cannot make an old request look recent to Wanted().
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Scripts and styles from the bridge only, no inline script, nothing from
// outside, no frames: a name that a node chose can never run as code.
const char kPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void AddHeaders(MHD_Response* response, const char* type, const char* cache) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(response, "Content-Security-Policy", kPolicy);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, cache);
}

MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char*, size_t* uploadSize, void** context) {
    // Called once for the headers, then for any body: a GET has none, and a
    // body is never read.
    if (*context == nullptr) {
        // Only the address matters: it marks the request as seen. All requests can share it
        // because nothing is stored in it.
        static int seen;
        *context = &seen;
        if (*uploadSize == 0) {
            return static_cast<MHD_Result>(
                static_cast<dxWebServer*>(self)->Answer(connection, url, method));
        }
    }
    *uploadSize = 0;
    // Whatever the real method was, a request that gets here is answered as a POST, which Answer
    // refuses.
    return static_cast<MHD_Result>(
        static_cast<dxWebServer*>(self)->Answer(connection, url, "POST"));
}

// One live page's stream: the newest state whenever it changes, and a
// comment every 15 s otherwise, so that proxies keep the line open.
struct StreamState {
    dxWebServer* server = nullptr;
    uint64_t seen = 0;
    std::string pending;
    size_t sent = 0;
};

// Fills the library's buffer from `pending`, and makes a new event only once the last one is
// wholly sent. With `max` at 4096, an event of 10000 bytes goes out as 4096, 4096 and 1808. States
// published meanwhile are skipped, not queued: the next event carries the newest.
ssize_t ReadStream(void* cls, uint64_t, char* buffer, size_t max) {
    StreamState* s = static_cast<StreamState*>(cls);
    if (s->sent == s->pending.size()) {
        s->pending.clear();
        s->sent = 0;
        std::string json;
        uint64_t version = 0;
        // `seen` starts at 0 and the first Publish makes version 1, so a new page gets the present
        // state at once instead of waiting for a change.
        if (s->server->WaitForNewer(s->seen, 15000, &json, &version)) {
            s->seen = version;
            s->pending = "data: " + json + "\n\n";
        } else if (s->server->Stopping()) {
            return MHD_CONTENT_READER_END_OF_STREAM;
        } else {
            s->pending = ": still here\n\n";
        }
    }
    const size_t n = std::min(max, s->pending.size() - s->sent);
    std::memcpy(buffer, s->pending.data() + s->sent, n);
    s->sent += n;
    return static_cast<ssize_t>(n);
}

// The library calls this when the last hold on the response is gone, however the stream ended. It
// is the one place that frees the state and gives back the slot taken in SendStream.
void EndStream(void* cls) {
    StreamState* s = static_cast<StreamState*>(cls);
    s->server->StreamEnded();
    delete s;
}

}  // namespace

dxWebServer::dxWebServer() = default;

dxWebServer::~dxWebServer() {
    Stop();
}

bool dxWebServer::Start(uint32_t address, uint16_t port, std::string* error) {
    sockaddr_in where = {};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(address);
    where.sin_port = htons(port);
    // Cleared before the daemon starts, so that after an earlier Stop the new threads do not find
    // the flag set and end their streams at once.
    m_stopping = false;
    m_daemon = MHD_start_daemon(kThreading, port, nullptr, nullptr, &OnRequest, this,
                                MHD_OPTION_SOCK_ADDR, &where, MHD_OPTION_CONNECTION_LIMIT,
                                kMaxConnections, MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds,
                                MHD_OPTION_CONNECTION_MEMORY_LIMIT, kRequestMemory, MHD_OPTION_END);
    if (m_daemon == nullptr) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

void dxWebServer::Stop() {
    if (m_daemon == nullptr) return;
    {
        // The flag is set under the lock so that a thread in WaitForNewer cannot test it, miss the
        // notification and then sleep out its time, up to 15 s for a stream.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // Waits for the connection threads to end, so no callback uses this object afterwards. m_mutex
    // must not be held here, since those threads need it to leave their wait.
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
}

bool dxWebServer::Wanted() const {
    // With no stream open, a request at 10000 ms counts until 12999 ms.
    return m_streams > 0 || NowMs() - m_lastRequest < 3000;
}

void dxWebServer::Publish(const std::string& json) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An unchanged state wakes nobody and keeps its version, so streams send an event only for
        // a real change.
        if (json == m_json) return;
        m_json = json;
        ++m_version;
    }
    m_changed.notify_all();
}

bool dxWebServer::WaitForNewer(uint64_t seen, int ms, std::string* json, uint64_t* version) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                       [&] { return m_stopping || (m_version != seen && !m_json.empty()); });
    // The wait may have ended by timeout, so the conditions are tested again; stopping wins over a
    // new state. On false, `json` and `version` are left untouched, which Answer relies on.
    if (m_stopping || m_version == seen || m_json.empty()) return false;
    *json = m_json;
    *version = m_version;
    return true;
}

int dxWebServer::SendText(MHD_Connection* connection, unsigned status, const std::string& body,
                          const char* type, const char* cache) {
    // The library sends the body after this function has returned, when a temporary such as json +
    // "\n" is gone, hence the copy.
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    AddHeaders(response, type, cache);
    const int result = MHD_queue_response(connection, status, response);
    // Gives up only this function's hold; a queued response lives on until it is sent.
    MHD_destroy_response(response);
    return result;
}

int dxWebServer::Answer(MHD_Connection* connection, const std::string& url,
                        const std::string& method) {
    // Nobody looked for a while: the state is made again for this request.
    const bool fresh = Wanted();
    // Must follow the call to Wanted(), which would otherwise count this very request and always
    // say yes. Setting it also makes Wanted() true for whoever produces the state.
    m_lastRequest = NowMs();
    // Another site's name for this address (DNS rebinding) reads nothing.
    const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host");
    if (host != nullptr && !HostNamesThisBridge(host, m_hostNames)) {
        return SendText(connection, kMisdirected,
                        "this bridge's page answers to its address, localhost or a name in "
                        "http-host=\n",
                        "text/plain; charset=utf-8", "no-store");
    }
    if (method != "GET" && method != "HEAD") {
        return SendText(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "read only\n",
                        "text/plain; charset=utf-8", "no-store");
    }
    if (url == "/" || url == "/index.html") {
        return SendText(connection, MHD_HTTP_OK, web_assets::kIndexHtml, "text/html; charset=utf-8",
                        "no-cache");
    }
    if (url == "/app.js") {
        return SendText(connection, MHD_HTTP_OK, web_assets::kAppJs,
                        "text/javascript; charset=utf-8", "no-cache");
    }
    if (url == "/style.css") {
        return SendText(connection, MHD_HTTP_OK, web_assets::kStyleCss, "text/css; charset=utf-8",
                        "no-cache");
    }
    if (url == "/api/status") {
        std::string json;
        uint64_t version = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            json = m_json;
            version = m_version;
        }
        // After a quiet time the stored state may be old, so this waits up to half a second for
        // the next one. If none comes, or Publish brings an equal one, the copy taken above is
        // sent; only when there has never been a state is the answer 503.
        if (!fresh || json.empty()) WaitForNewer(version, 500, &json, &version);
        if (json.empty()) {
            return SendText(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "{}\n", "application/json",
                            "no-store");
        }
        return SendText(connection, MHD_HTTP_OK, json + "\n", "application/json", "no-store");
    }
    if (url == "/events") return SendStream(connection);
    return SendText(connection, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain; charset=utf-8",
                    "no-store");
}

int dxWebServer::SendStream(MHD_Connection* connection) {
    // Counting first and testing after keeps two threads from both taking the last slot: with 16
    // open, the next makes 17, is over the limit and takes itself off again.
    if (++m_streams > kMaxStreams) {
        --m_streams;
        return SendText(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "too many pages open\n",
                        "text/plain; charset=utf-8", "no-store");
    }
    StreamState* state = new StreamState();
    state->server = this;
    // From here the response owns `state`. Should queueing fail, the destroy call below drops the
    // last hold and EndStream still cleans up, so nothing is freed here.
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &ReadStream, state, &EndStream);
    AddHeaders(response, "text/event-stream; charset=utf-8", "no-store");
    const int result = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return result;
}
