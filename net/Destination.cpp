/*
 * Keeps the current destination and resolves host names off the caller's thread. SetText settles
 * an empty text or a dotted quad on the spot and leaves a name to one detached worker, started on
 * first need and then reused. Both sides work on a Shared block under its mutex, which the object
 * and the worker own jointly. A generation number taken before a look-up tells the worker
 * afterwards whether its answer still applies.
 */
#include "net/Destination.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/Ipv4Text.h"
#include "net/SocketSystem.h"

#ifndef _WIN32
#include <netdb.h>
#endif

const std::chrono::milliseconds dxDestination::kDefaultRetry{3000};

struct dxDestination::Shared {
    Shared(Resolver r, std::chrono::milliseconds retryAfter)
        : resolver(std::move(r)), retry(retryAfter) {}

    // Const after construction, so the worker can call it with the mutex released.
    const Resolver resolver;
    const std::chrono::milliseconds retry;

    mutable std::mutex mutex;
    std::condition_variable changed;
    Snapshot snapshot;
    // Counts SetText calls alone, unlike snapshot.version, which a look-up's outcome also raises.
    uint64_t textGeneration = 0;
    bool lookupDue = false;  // a host name waits for (another) look-up
    bool workerRunning = false;
    bool stop = false;
};

dxDestination::dxDestination(Resolver resolver, std::chrono::milliseconds retry)
    : m_shared(std::make_shared<Shared>(std::move(resolver), retry)) {}

// The lock is released at the end of the body, before m_shared is dropped, so the mutex still
// exists when it is unlocked.
dxDestination::~dxDestination() {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->changed.notify_all();
}

void dxDestination::SetText(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    Snapshot& s = m_shared->snapshot;
    s.text = text;
    s.address = 0;
    ++s.version;
    ++m_shared->textGeneration;
    m_shared->lookupDue = false;
    if (text.empty()) {
        s.state = State::Empty;
    } else if (ParseDottedQuad(text, &s.address)) {
        s.state = State::Resolved;
    } else {
        s.state = State::Resolving;
        m_shared->lookupDue = true;
        if (!m_shared->workerRunning) {
            // Detached: the thread holds the shared state itself, so it may
            // outlive this object while a look-up is still under way.
            m_shared->workerRunning = true;
            std::thread(ResolveLoop, m_shared).detach();
        }
    }
    m_shared->changed.notify_all();
}

bool dxDestination::Address(uint32_t* address) const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (m_shared->snapshot.state != State::Resolved) return false;
    *address = m_shared->snapshot.address;
    return true;
}

dxDestination::Snapshot dxDestination::Get() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->snapshot;
}

// Resolves whatever host name is current, again after `retry` while it does
// not resolve, until the object is gone. A failed retry changes nothing that
// a watcher sees; only a new outcome does.
void dxDestination::ResolveLoop(std::shared_ptr<Shared> shared) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    while (!shared->stop) {
        if (!shared->lookupDue) {
            // Going round again re-checks both flags, so a spurious wake-up does no harm.
            shared->changed.wait(lock);
            continue;
        }
        const std::string name = shared->snapshot.text;
        const uint64_t asked = shared->textGeneration;
        // A look-up can block for long; holding the mutex here would stall SetText, Address, Get
        // and the destructor.
        lock.unlock();
        uint32_t address = 0;
        const bool resolved = shared->resolver(name, &address);
        lock.lock();
        if (shared->stop) break;
        if (shared->textGeneration != asked) continue;  // the text changed meanwhile

        Snapshot& s = shared->snapshot;
        const State state = resolved ? State::Resolved : State::Unresolvable;
        // A name that fails twice raises the version once: the second time the state is the same,
        // and so is the address, 0 from a resolver that leaves it alone on failure.
        if (s.state != state || s.address != address) {
            s.state = state;
            s.address = address;
            ++s.version;
        }
        if (resolved) {
            // A resolved name is not looked up again until the next SetText; after a failure the
            // flag stays set, so the loop retries.
            shared->lookupDue = false;
            continue;
        }
        // Try again later, unless the text changes first.
        shared->changed.wait_for(lock, shared->retry,
                                 [&] { return shared->stop || shared->textGeneration != asked; });
    }
    shared->workerRunning = false;
}

bool dxDestination::ResolveHostName(const std::string& name, uint32_t* address) {
    if (!StartSocketSystem()) return false;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return false;
    // The AF_INET hint is what makes this cast valid. The address is copied out before the list is
    // freed.
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    *address = ntohl(in->sin_addr.s_addr);
    freeaddrinfo(list);
    return true;
}
