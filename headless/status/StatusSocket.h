#pragma once

#include <functional>
#include <string>
#include <vector>

// The local socket on which a running bridge publishes its state (see
// BridgeStatus.h for what goes over it): a Unix domain socket of records
// (SOCK_SEQPACKET), mode 0660, group "veldrin" where that group exists.

// Where it lives: $RUNTIME_DIRECTORY (systemd's RuntimeDirectory=), else
// $XDG_RUNTIME_DIR/veldrin-bridge/, else /run/veldrin-bridge/ for root and
// /tmp/veldrin-bridge-<uid>/ for anyone else; always the file "status".
std::string DefaultStatusSocketPath();

// The bridge's side. Clients may come and go at any time, several at once.
// Nothing here ever waits: a client whose buffer is full misses an update
// and gets the newest state with the next one; one that has missed
// kMaxMissed in a row is dropped.
class dxStatusPublisher {
  public:
    static const int kMaxMissed = 50;  // 5 s of updates
    static const size_t kMaxClients = 16;
    typedef std::function<void(const std::string& line)> LogFunction;

    explicit dxStatusPublisher(std::string path);
    ~dxStatusPublisher();
    dxStatusPublisher(const dxStatusPublisher&) = delete;
    dxStatusPublisher& operator=(const dxStatusPublisher&) = delete;

    // Binds the socket; false (with `error`) when it cannot, or when another
    // bridge already answers on it.
    bool Open(std::string* error);
    // Takes new clients, and sends `message` to each that said hello.
    void Publish(const std::string& message);
    // The same, with the message made only when someone is there to read it.
    void Publish(const std::function<std::string()>& message);
    size_t Clients() const { return m_clients.size(); }

  private:
    struct Client {
        int fd;
        bool greeted;
        int missed;
    };
    void AcceptWaiting();
    // False when the client is to be dropped.
    bool Greet(Client& client);
    bool Send(Client& client, const std::string& message);

    std::string m_path;
    int m_listener = -1;
    std::vector<Client> m_clients;
};

// The monitor's side.
class dxStatusClient {
  public:
    ~dxStatusClient();
    // Connects and says hello; false (with `error`) when no bridge answers.
    bool Connect(const std::string& path, std::string* error);
    // The next message, waiting up to `timeoutMs`; false when none came or
    // the bridge went away (Gone() says which).
    bool Receive(std::string* message, int timeoutMs);
    bool Gone() const { return m_gone; }

  private:
    int m_fd = -1;
    bool m_gone = false;
};
