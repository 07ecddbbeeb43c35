// When a backup sends: scripted runs of the primary's packets, the
// interface's state and the clock, against what the watch decides.

#include "bridge/BackupRule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Clock = dxBackupRule::Clock;
using Change = dxBackupRule::Change;

// One step of a script: at `ms`, the primary is heard ('h'), ends its
// stream ('e'), or nothing arrives ('-'); the interface is connected or
// not; then the watch is asked. `expect` is the change it must tell.
struct Step {
    int ms;
    char what;
    bool connected;
    Change expect;
};

struct Script {
    const char* name;
    std::vector<Step> steps;
    uint64_t takeovers;
};

const Change N = Change::None;
const Change T = Change::TookOver;
const Change B = Change::SteppedBack;

const Script kScripts[] = {
    {"primary heard from the start: never sends",
     {{0, '-', true, N}, {1000, 'h', true, N}, {3000, 'h', true, N}, {5400, 'h', true, N}},
     0},
    {"no primary at all: sends once the time-out after start has gone",
     {{0, '-', true, N}, {2499, '-', true, N}, {2500, '-', true, T}, {9000, '-', true, N}},
     1},
    {"primary goes quiet: takes over 2.5 s after its last packet",
     {{100, 'h', true, N}, {1125, 'h', true, N}, {3624, '-', true, N}, {3625, '-', true, T}},
     1},
    {"an ended stream is silence at once", {{100, 'h', true, N}, {150, 'e', true, T}}, 1},
    {"never takes over while its interface is NOT connected",
     {{0, '-', false, N}, {5000, '-', false, N}, {6000, '-', true, T}},
     1},
    {"steps back after one second of the primary, not before",
     {{3000, '-', true, T},
      {4000, 'h', true, N},
      {4025, 'h', true, N},
      {4999, '-', true, N},
      {5025, 'h', true, B},
      {9000, 'h', true, N}},
     1},
    {"an sACN primary: its keep-alive 0.975 s after the burst, steady at one second",
     {{3000, '-', true, T},
      {4000, 'h', true, N},
      {4075, 'h', true, N},
      {4975, 'h', true, N},
      {5000, '-', true, B}},
     1},
    {"a burst alone is not steady",
     {{3000, '-', true, T},
      {4000, 'h', true, N},
      {4025, 'h', true, N},
      {4075, 'h', true, N},
      {5100, '-', true, N},
      {6600, '-', true, N}},
     1},
    {"a primary that flickers (silences of the time-out) never counts as steady",
     {{3000, '-', true, T},
      {4000, 'h', true, N},
      {6500, 'h', true, N},
      {9000, 'h', true, N},
      {9100, '-', true, N}},
     1},
    {"one stray packet does not make it step back",
     {{3000, '-', true, T}, {4000, 'h', true, N}, {6000, '-', true, N}, {8000, '-', true, N}},
     1},
    {"losing its interface while sending stands it by; back, it takes over again",
     {{3000, '-', true, T}, {4000, '-', false, B}, {5000, '-', false, N}, {6000, '-', true, T}},
     2},
    {"the primary's end after it was heard again is silence again",
     {{3000, '-', true, T}, {4000, 'h', true, N}, {5100, 'h', true, B}, {6000, 'e', true, T}},
     2},
};

TEST(BackupRuleTest, ScriptsOfThePrimaryAndTheInterface) {
    for (const Script& script : kScripts) {
        SCOPED_TRACE(script.name);
        const Clock::time_point start{};
        dxBackupRule watch(dxBackupRule::kDefaultTimeout, start);
        for (const Step& step : script.steps) {
            SCOPED_TRACE("at " + std::to_string(step.ms) + " ms");
            const Clock::time_point now = start + std::chrono::milliseconds(step.ms);
            if (step.what == 'h') watch.Heard(now);
            if (step.what == 'e') watch.Ended(now);
            EXPECT_EQ(static_cast<int>(step.expect),
                      static_cast<int>(watch.Update(now, step.connected)));
        }
        EXPECT_EQ(script.takeovers, watch.Takeovers());
    }
}

TEST(BackupRuleTest, TellsWhenThePrimaryWasLastHeard) {
    const Clock::time_point start{};
    dxBackupRule watch(std::chrono::milliseconds(1500), start);
    EXPECT_FALSE(watch.EverHeard());
    EXPECT_EQ(start, watch.SilentSince());
    watch.Heard(start + std::chrono::milliseconds(200));
    EXPECT_TRUE(watch.EverHeard());
    EXPECT_EQ(start + std::chrono::milliseconds(200), watch.LastHeard());
    EXPECT_EQ(Change::None, watch.Update(start + std::chrono::milliseconds(1699), true));
    EXPECT_EQ(Change::TookOver, watch.Update(start + std::chrono::milliseconds(1700), true));
    EXPECT_TRUE(watch.Sending());
    EXPECT_FALSE(watch.PrimaryEnded());
}

// The primary as it sends: a burst of four a tick apart on a change, then a
// keep-alive every `keepAliveMs` (Art-Net 1,025 ms, sACN 900 ms) while its
// levels stand still. Against it every time-out from the shortest allowed
// (shorter ones are taken as the shortest) to 2.5 s, ticking every 25 ms:
// the backup never sends while the primary runs, takes over once it stops,
// and steps back, once, when it comes back.
TEST(BackupRuleTest, NeverSendsBesideAPrimaryOnItsCadenceAndStepsBackWhenItReturns) {
    const struct {
        const char* what;
        int keepAliveMs;
        bool changing;  // a change every 3 s
    } cadences[] = {
        {"Art-Net, static", 1025, false},
        {"Art-Net, changing", 1025, true},
        {"sACN, static", 900, false},
        {"sACN, changing", 900, true},
    };
    for (const auto& cadence : cadences) {
        for (int timeoutMs : {500, 1000, 1500, 2000, 2500}) {
            SCOPED_TRACE(std::string(cadence.what) + ", time-out " + std::to_string(timeoutMs));
            const Clock::time_point start{};
            dxBackupRule rule(std::chrono::milliseconds(timeoutMs), start);
            // The primary's packets, in ms: running 0-20 s, silent 20-30 s,
            // back from 30 s to 45 s.
            std::vector<int> packets;
            for (int from : {0, 30000}) {
                const int to = from == 0 ? 20000 : 45000;
                int next = from;
                for (int change = from; change < to; change += cadence.changing ? 3000 : 100000) {
                    for (int b = 0; b < 4; ++b) packets.push_back(change + 25 * b);
                    next = change + 75 + cadence.keepAliveMs;
                    const int until = cadence.changing ? std::min(change + 3000, to) : to;
                    for (; next < until; next += cadence.keepAliveMs) packets.push_back(next);
                }
            }
            std::sort(packets.begin(), packets.end());
            size_t heard = 0;
            int sentWhileRunning = 0, steppedBack = 0;
            int tookOverAt = -1;
            for (int t = 0; t <= 45000; t += 25) {
                const Clock::time_point now = start + std::chrono::milliseconds(t);
                while (heard < packets.size() && packets[heard] <= t) {
                    rule.Heard(start + std::chrono::milliseconds(packets[heard++]));
                }
                const Change change = rule.Update(now, true);
                if (change == Change::TookOver && tookOverAt < 0) tookOverAt = t;
                if (change == Change::SteppedBack) ++steppedBack;
                // Running: the first 20 s, and from 2.5 s after its return.
                const bool running = t < 20000 || t >= 32500;
                if (running && rule.Sending()) ++sentWhileRunning;
            }
            EXPECT_EQ(0, sentWhileRunning) << "ticks sent beside a running primary";
            EXPECT_GE(tookOverAt, 20000 + std::max(timeoutMs, 1500) - 1100);
            EXPECT_LE(tookOverAt, 20000 + std::max(timeoutMs, 1500) + 50);
            EXPECT_EQ(1, steppedBack);
            EXPECT_EQ(1u, rule.Takeovers());
        }
    }
}

}  // namespace
