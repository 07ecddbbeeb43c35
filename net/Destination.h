#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The Art-Net destination, as text and as the address it stands for.
//
// A dotted quad is taken as an address at once. Any other text is a host name,
// resolved on a worker thread of its own so that no caller ever waits on a
// resolver; until it resolves there is no address, and a name that does not
// resolve is tried again after the retry interval. A new text replaces the old
// one at once, and a late answer for an old text is dropped.
class dxDestination {
  public:
    enum class State { Empty, Resolving, Resolved, Unresolvable };

    struct Snapshot {
        std::string text;
        State state = State::Empty;
        uint32_t address = 0;  // host byte order; valid when Resolved
        // Counts every change of text or state, so a watcher can tell that
        // something happened without comparing every field.
        uint64_t version = 0;
    };

    // Looks a host name up; false when it does not resolve.
    typedef std::function<bool(const std::string& name, uint32_t* address)> Resolver;

    static const std::chrono::milliseconds kDefaultRetry;

    explicit dxDestination(Resolver resolver = ResolveHostName,
                           std::chrono::milliseconds retry = kDefaultRetry);
    // Never waits for a look-up that is under way: its thread finishes on its
    // own and its answer is dropped.
    ~dxDestination();
    dxDestination(const dxDestination&) = delete;
    dxDestination& operator=(const dxDestination&) = delete;

    void SetText(const std::string& text);
    // The address to send to, if there is one now.
    bool Address(uint32_t* address) const;
    Snapshot Get() const;

    // The system's resolver: the first IPv4 address of the name.
    static bool ResolveHostName(const std::string& name, uint32_t* address);

  private:
    struct Shared;
    static void ResolveLoop(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
};
