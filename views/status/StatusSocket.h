#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The local socket on which a running bridge publishes its state (see
// BridgeStatus.h for what goes over it): a Unix domain socket of records
// (SOCK_SEQPACKET), mode 0660, group "veldrin" where that group exists.

// Where a bridge puts it: $RUNTIME_DIRECTORY (systemd's RuntimeDirectory=),
// else $XDG_RUNTIME_DIR/veldrin-bridge/, else /run/veldrin-bridge/ for
// root; always the file "status". Empty for anyone else: a shared folder
// such as /tmp would let another user squat it.
std::string DefaultStatusSocketPath();

// Where a client looks, in order: the service's (/run/veldrin-bridge) before
// the user's own, so that a member of group veldrin in a login session finds
// the service.
std::vector<std::string> StatusSocketCandidates();

// Whether a bridge holds the folder of `path` (its lock there is taken), even
// when its socket does not answer.
bool BridgeHoldsFolder(const std::string& path);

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

    // Binds the socket; false (with `error`) when it cannot, when another
    // bridge already runs there, when the folder is not safe (not a folder of
    // this user's or root's, a symbolic link, or writable by others), or
    // when something that is not a stale socket stands at the path. Changes
    // the process's umask for a moment: call it before any thread starts.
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
    int m_lock = -1;  // held for as long as this bridge publishes here
    dev_t m_device = 0;
    ino_t m_inode = 0;  // the socket this bridge made, the only one it removes
    std::vector<Client> m_clients;
};

// The monitor's side.
class dxStatusClient {
  public:
    ~dxStatusClient();
    // Connects and says hello; false (with `error`) when no bridge answers.
    bool Connect(const std::string& path, std::string* error);
    // The first of the candidates that answers; `where` says which, or
    // where it looked and what it found.
    bool ConnectToAny(const std::vector<std::string>& paths, std::string* where);
    // The next message, waiting up to `timeoutMs`; false when none came or
    // the bridge went away (Gone() says which).
    bool Receive(std::string* message, int timeoutMs);
    bool Gone() const { return m_gone; }

  private:
    int m_fd = -1;
    bool m_gone = false;
};
