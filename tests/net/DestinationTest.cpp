// The destination text and the address it stands for: dotted quads at once,
// host names on the resolver's thread, never waiting for a look-up.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/Destination.h"
#include "net/Ipv4Text.h"

namespace {

using State = dxDestination::State;

TEST(Ipv4TextTest, OnlyFourDecimalOctetsAreADottedQuad) {
    const struct {
        const char* text;
        bool valid;
        uint32_t address;
    } cases[] = {
        {"127.0.0.1", true, 0x7F000001},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"0.0.0.0", true, 0},
        {"192.168.001.010", true, 0xC0A8010A},
        {"256.0.0.1", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1.2.3.", false, 0},
        {".1.2.3", false, 0},
        {"1..2.3", false, 0},
        {" 1.2.3.4", false, 0},
        {"1.2.3.4 ", false, 0},
        {"+1.2.3.4", false, 0},
        {"0001.2.3.4", false, 0},
        {"127.1", false, 0},
        {"localhost", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // A marker that no valid row expects, so the refused rows can show that the output was
        // left untouched.
        uint32_t address = 0xDEADBEEF;
        EXPECT_EQ(c.valid, ParseDottedQuad(c.text, &address)) << c.text;
        if (c.valid) {
            EXPECT_EQ(c.address, address) << c.text;
        } else {
            EXPECT_EQ(0xDEADBEEFu, address) << c.text << " wrote the address";
        }
    }
    // The way back, with the first octet in the highest byte: C0 is 192, A8 is 168, 01 is 1 and FF
    // is 255.
    EXPECT_EQ("192.168.1.255", DottedQuad(0xC0A801FF));
}

// A resolver that the test answers by hand, one look-up at a time.
class ScriptedResolver {
  public:
    // The function returned holds a pointer to this object, so the object has to live for as long
    // as a worker may still be inside a call. Each call blocks its thread until Answer lets it go.
    dxDestination::Resolver Function() {
        return [this](const std::string& name, uint32_t* address) {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The name is noted before the wait, which lets WaitForLookups report a look-up that
            // has begun and has no answer yet.
            m_asked.push_back(name);
            m_changed.notify_all();
            // The wait gives up the mutex, without which Answer could not get in. It tests a count
            // and not the mere wake-up, so an answer given before the look-up began still serves
            // it.
            m_changed.wait(lock, [&] { return m_answers > 0; });
            --m_answers;
            *address = m_address;
            return m_resolves;
        };
    }
    // Releases one look-up. Only the latest result is stored, so a second answer given before the
    // first is taken would overwrite it; wait for the look-up to begin before answering it.
    void Answer(bool resolves, uint32_t address = 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_resolves = resolves;
        m_address = address;
        ++m_answers;
        // The test and the worker wait on the same condition variable for different things, so all
        // of them are woken to check their own.
        m_changed.notify_all();
    }
    // Counts every look-up since the start, not since the last call. After five seconds without
    // enough of them it returns false, so a test fails where it would otherwise hang.
    bool WaitForLookups(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5),
                                  [&] { return m_asked.size() >= count; });
    }
    // A copy made under the lock, because a worker may add a name while the test compares.
    std::vector<std::string> Asked() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_asked;
    int m_answers = 0;
    bool m_resolves = false;
    uint32_t m_address = 0;
};

// Polls every millisecond for up to five seconds. It sees only the state at each poll, so wait for
// a state that lasts: one that comes and goes in between can be missed.
bool WaitForState(const dxDestination& destination, State state) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (destination.Get().state == state) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(DestinationTest, DottedQuadsAndEmptyTextNeverReachTheResolver) {
    // Atomic because the destination may call its resolver on another thread.
    std::atomic<int> lookups{0};
    dxDestination destination([&](const std::string&, uint32_t*) {
        ++lookups;
        return false;
    });
    uint32_t address = 0;

    destination.SetText("255.255.255.255");
    ASSERT_TRUE(destination.Address(&address));
    EXPECT_EQ(0xFFFFFFFFu, address);
    EXPECT_EQ(State::Resolved, destination.Get().state);

    // Empty text has to take away the address that was there before: Address now fails, though it
    // succeeded for the text just replaced.
    destination.SetText("");
    EXPECT_FALSE(destination.Address(&address));
    EXPECT_EQ(State::Empty, destination.Get().state);

    destination.SetText("10.0.0.7");
    ASSERT_TRUE(destination.Address(&address));
    EXPECT_EQ(0x0A000007u, address);
    EXPECT_EQ(0, lookups.load());
}

TEST(DestinationTest, HostNameHasNoAddressUntilItResolves) {
    ScriptedResolver resolver;
    dxDestination destination(resolver.Function());
    destination.SetText("desk.local");
    uint32_t address = 0;
    EXPECT_FALSE(destination.Address(&address));  // SetText did not wait
    // The look-up cannot end before Answer is called, so this state is certain however fast the
    // worker runs.
    EXPECT_EQ(State::Resolving, destination.Get().state);

    ASSERT_TRUE(resolver.WaitForLookups(1));
    resolver.Answer(true, 0x0A000005);
    ASSERT_TRUE(WaitForState(destination, State::Resolved));
    ASSERT_TRUE(destination.Address(&address));
    EXPECT_EQ(0x0A000005u, address);
    EXPECT_EQ("desk.local", destination.Get().text);
}

// The retry delay is cut to 20 ms so that three look-ups of one name fit in a short test: two fail
// and the third succeeds.
TEST(DestinationTest, NameThatDoesNotResolveIsTriedAgainLater) {
    ScriptedResolver resolver;
    dxDestination destination(resolver.Function(), std::chrono::milliseconds(20));
    destination.SetText("node7");
    ASSERT_TRUE(resolver.WaitForLookups(1));
    resolver.Answer(false);
    ASSERT_TRUE(WaitForState(destination, State::Unresolvable));
    // Taken once the first failure is visible, as the value that the second failure must leave
    // alone.
    const uint64_t version = destination.Get().version;

    // A second failure changes nothing a watcher sees.
    ASSERT_TRUE(resolver.WaitForLookups(2));
    resolver.Answer(false);
    // The third look-up starts after the second was answered, so the version is compared when that
    // failure has been dealt with.
    ASSERT_TRUE(resolver.WaitForLookups(3));
    EXPECT_EQ(version, destination.Get().version);
    EXPECT_EQ(State::Unresolvable, destination.Get().state);

    resolver.Answer(true, 0x0A000009);
    ASSERT_TRUE(WaitForState(destination, State::Resolved));
    EXPECT_EQ((std::vector<std::string>{"node7", "node7", "node7"}), resolver.Asked());
}

// The order matters: the look-up of "old-name" is known to be under way before the text changes,
// and is answered only afterwards. Were its answer kept, the address would read 0x0A0000FE in
// place of 0x7F000001.
TEST(DestinationTest, LateAnswerForAnOldTextIsDropped) {
    ScriptedResolver resolver;
    dxDestination destination(resolver.Function());
    destination.SetText("old-name");
    ASSERT_TRUE(resolver.WaitForLookups(1));
    destination.SetText("127.0.0.1");
    resolver.Answer(true, 0x0A0000FE);  // the answer for "old-name"

    // Give the worker time to take the stale answer, then check it was dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint32_t address = 0;
    ASSERT_TRUE(destination.Address(&address));
    EXPECT_EQ(0x7F000001u, address);
    EXPECT_EQ("127.0.0.1", destination.Get().text);
}

TEST(DestinationTest, DestroyingDoesNotWaitForALookUpUnderWay) {
    // Shared, not a local object, since the worker may still be waiting inside it after the
    // destination is gone.
    auto resolver = std::make_shared<ScriptedResolver>();
    {
        // The function keeps the resolver alive for the worker that outlives us.
        dxDestination destination([resolver](const std::string& name, uint32_t* address) {
            return resolver->Function()(name, address);
        });
        destination.SetText("slow-dns");
        ASSERT_TRUE(resolver->WaitForLookups(1));
    }  // would hang here if the destructor joined the look-up
    // Frees the worker that is still held in the look-up, so its thread can finish.
    resolver->Answer(true, 1);
}

// This one asks the real system, so it depends on the machine resolving localhost to 127.0.0.1.
TEST(DestinationTest, SystemResolverFindsLocalhost) {
    uint32_t address = 0;
    ASSERT_TRUE(dxDestination::ResolveHostName("localhost", &address));
    EXPECT_EQ(0x7F000001u, address);
}

}  // namespace
