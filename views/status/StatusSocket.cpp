#include "views/status/StatusSocket.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "views/status/BridgeStatus.h"

namespace {

const char kFileName[] = "status";

bool MakeAddress(const std::string& path, sockaddr_un* address) {
    *address = sockaddr_un();
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof(address->sun_path)) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

int ConnectTo(const std::string& path) {
    sockaddr_un address;
    if (!MakeAddress(path, &address)) return -1;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string LockPath(const std::string& path) {
    return path + ".lock";
}

// A folder another user could change is no place for our socket: they could
// swap it, or answer in our stead.
bool SafeFolder(const std::string& folder, std::string* why) {
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0) {
        *why = folder + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        *why = folder + " is a symbolic link";
    } else if (!S_ISDIR(info.st_mode)) {
        *why = folder + " is not a folder";
    } else if (info.st_uid != geteuid() && info.st_uid != 0) {
        *why = folder + " belongs to uid " + std::to_string(info.st_uid) + ", not to this user";
    } else if ((info.st_mode & 022) != 0) {
        *why = folder + " may be written by others";
    } else {
        return true;
    }
    return false;
}

}  // namespace

std::string DefaultStatusSocketPath() {
    if (const char* runtime = std::getenv("RUNTIME_DIRECTORY")) {
        if (runtime[0] == '/') {
            // systemd may give several, separated by ':': ours is the first.
            return std::string(runtime).substr(0, std::string(runtime).find(':')) + "/" + kFileName;
        }
    }
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR")) {
        if (xdg[0] == '/') return std::string(xdg) + "/veldrin-bridge/" + kFileName;
    }
    if (geteuid() == 0) return std::string("/run/veldrin-bridge/") + kFileName;
    return std::string();
}

std::vector<std::string> StatusSocketCandidates() {
    std::vector<std::string> paths = {std::string("/run/veldrin-bridge/") + kFileName};
    const std::string own = DefaultStatusSocketPath();
    if (!own.empty() && own != paths.front()) paths.push_back(own);
    return paths;
}

bool BridgeHoldsFolder(const std::string& path) {
    const int fd = open(LockPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

dxStatusPublisher::dxStatusPublisher(std::string path) : m_path(std::move(path)) {}

dxStatusPublisher::~dxStatusPublisher() {
    for (const Client& c : m_clients) close(c.fd);
    if (m_listener >= 0) {
        close(m_listener);
        // Only the socket this bridge made: never another file put there
        // since, nor another bridge's.
        struct stat info;
        if (lstat(m_path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
            info.st_dev == m_device && info.st_ino == m_inode) {
            unlink(m_path.c_str());
        }
    }
    if (m_lock >= 0) close(m_lock);
}

bool dxStatusPublisher::Open(std::string* error) {
    sockaddr_un address;
    if (!MakeAddress(m_path, &address)) {
        *error = "the path is too long for a socket";
        return false;
    }
    const std::string folder = Folder(m_path);
    mkdir(folder.c_str(), 0755);  // one level, as systemd would make it
    if (!SafeFolder(folder, error)) {
        *error = "not safe for the status socket: " + *error;
        return false;
    }
    // One bridge a folder: the lock says which, so that two that start at
    // the same moment never take each other's socket away.
    m_lock = open(LockPath(m_path).c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (m_lock < 0 || flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        *error = m_lock < 0 ? LockPath(m_path) + ": " + std::strerror(errno)
                            : "another bridge answers there";
        return false;
    }
    struct stat info;
    if (lstat(m_path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            *error = m_path + " is there and is not a socket; it is left alone";
            return false;
        }
        const int running = ConnectTo(m_path);
        if (running >= 0) {
            close(running);
            *error = "another bridge answers there";
            return false;
        }
        unlink(m_path.c_str());  // a socket left by a bridge that died
    }
    m_listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The socket is made with its mode, 0660: no moment at which it is
    // anyone's, and no chmod of a path that could have been swapped.
    const mode_t mask = umask(0117);
    const bool bound = m_listener >= 0 && bind(m_listener, reinterpret_cast<sockaddr*>(&address),
                                               sizeof(address)) == 0;
    umask(mask);
    if (!bound || listen(m_listener, 16) != 0 || lstat(m_path.c_str(), &info) != 0) {
        *error = std::strerror(errno);
        if (m_listener >= 0) close(m_listener);
        m_listener = -1;
        return false;
    }
    m_device = info.st_dev;
    m_inode = info.st_ino;
    // Read-only to the world of the service: its group may watch.
    if (const group* g = getgrnam("veldrin")) {
        if (lchown(m_path.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0) {
            // Not a member of the group: the socket stays our own group's.
        }
    }
    return true;
}

void dxStatusPublisher::AcceptWaiting() {
    for (;;) {
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (m_clients.size() >= kMaxClients) {
            close(fd);  // enough watchers; each costs a send per update
            continue;
        }
        m_clients.push_back({fd, false, 0});
    }
}

bool dxStatusPublisher::Greet(Client& client) {
    char hello[64];
    const ssize_t n = recv(client.fd, hello, sizeof(hello) - 1, MSG_DONTWAIT);
    if (n == 0) return false;  // gone before saying hello
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    const int version = HelloVersion(std::string(hello, static_cast<size_t>(n)));
    if (version != dxBridgeStatus::kVersion) {
        const std::string refusal = "error this bridge speaks status version " +
                                    std::to_string(dxBridgeStatus::kVersion) + ", not " +
                                    std::to_string(version);
        send(client.fd, refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        return false;
    }
    client.greeted = true;
    return true;
}

bool dxStatusPublisher::Send(Client& client, const std::string& message) {
    if (send(client.fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
        client.missed = 0;
        return true;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;  // gone
    return ++client.missed < kMaxMissed;
}

void dxStatusPublisher::Publish(const std::function<std::string()>& message) {
    if (m_listener < 0) return;
    AcceptWaiting();
    if (!m_clients.empty()) Publish(message());
}

void dxStatusPublisher::Publish(const std::string& message) {
    if (m_listener < 0) return;
    AcceptWaiting();
    std::vector<Client> kept;
    for (Client& c : m_clients) {
        // One that never says hello is dropped as one that never reads is.
        bool keep = c.greeted || (Greet(c) && (c.greeted || ++c.missed < kMaxMissed));
        if (keep && c.greeted) keep = Send(c, message);
        if (keep) {
            kept.push_back(c);
        } else {
            close(c.fd);
        }
    }
    m_clients.swap(kept);
}

dxStatusClient::~dxStatusClient() {
    if (m_fd >= 0) close(m_fd);
}

bool dxStatusClient::Connect(const std::string& path, std::string* error) {
    m_fd = ConnectTo(path);
    if (m_fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    const std::string hello = ClientHello();
    if (send(m_fd, hello.data(), hello.size(), MSG_NOSIGNAL) < 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

bool dxStatusClient::ConnectToAny(const std::vector<std::string>& paths, std::string* where) {
    std::string looked;
    for (const std::string& path : paths) {
        std::string error;
        if (Connect(path, &error)) {
            *where = path;
            return true;
        }
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
        looked += (looked.empty() ? "" : "; ") + path + ": " + error;
    }
    *where = looked.empty() ? std::string("no place to look (set XDG_RUNTIME_DIR)") : looked;
    return false;
}

bool dxStatusClient::Receive(std::string* message, int timeoutMs) {
    if (m_fd < 0 || m_gone) return false;
    pollfd p = {m_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    // The newest message waiting: older ones are already out of date.
    std::string newest;
    bool any = false;
    std::vector<char> buffer;
    for (;;) {
        // A record of several interfaces is larger than any fixed buffer
        // would stay: ask its size first, so that it is never cut.
        const ssize_t size =
            recv(m_fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | (any ? MSG_DONTWAIT : 0));
        if (size <= 0) {
            if (size == 0) m_gone = true;
            break;
        }
        buffer.resize(static_cast<size_t>(size));
        const ssize_t n = recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0) break;
        newest.assign(buffer.data(), static_cast<size_t>(n));
        any = true;
    }
    if (any) *message = newest;
    return any;
}
