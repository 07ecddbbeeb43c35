// Runs the headless bridge, the dialog and the minimal loop side by side, each
// on an emulated interface of its own, for the same stretch of time, and
// prints each one's CPU use and memory, with the headless bridge's ratios to
// the minimal loop. Side by side in one run, so that whatever else the
// machine is doing weighs on all three alike. Then one bridge with several
// interfaces against as many minimal loops, and a bridge with live web
// pages against one without.

#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Cadence.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatedUsb.h"
#include "tests/support/TwoHosts.h"
#include "tests/support/UdpReceiver.h"
#include "tests/support/Xvfb.h"

namespace {

struct Sample {
    double cpuSeconds = 0;
    long rssKb = 0;
};

// utime + stime from /proc/PID/stat, and VmRSS from /proc/PID/status.
Sample Read(pid_t pid) {
    Sample s;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return s;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    s.cpuSeconds = static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) s.rssKb = std::stol(line.substr(6));
    }
    return s;
}

struct Contender {
    std::string name;
    std::vector<std::string> argv;
    std::unique_ptr<EmulatedUsbBus> bus;
    EmulatedInterface* device = nullptr;
    std::vector<EmulatedInterface*> devices;  // a bridge of several
    std::unique_ptr<ChildProcess> process;
    Sample start, end;
};

std::map<std::string, std::string> Environment(const std::string& display,
                                               const std::string& config, const std::string& own,
                                               const EmulatedUsbBus& bus) {
    return {{"DISPLAY", display},
            {"XDG_CONFIG_HOME", config},
            {"XDG_RUNTIME_DIR", own},
            {"XDG_STATE_HOME", own},
            {"LD_PRELOAD", "libumockdev-preload.so.0"},
            {"UMOCKDEV_DIR", bus.Directory()}};
}

// Several interfaces: one headless bridge with `count` of them beside
// `count` minimal loops (one interface each), side by side for `seconds`.
// Returns the bridge's RSS in kB.
long RunSeveral(int count, int seconds, const std::string& dir, const std::string& config,
                UdpReceiver& sink) {
    std::vector<Contender> loops(static_cast<size_t>(count));
    Contender bridge;
    bridge.bus.reset(new EmulatedUsbBus);
    std::string sections = "address=127.0.0.1\n";
    for (int i = 0; i < count; ++i) {
        const std::string serial = "S" + std::to_string(i + 1);
        bridge.devices.push_back(&bridge.bus->Plug({serial, "1-" + std::to_string(i + 1)}));
        bridge.devices.back()->SetDmx(std::vector<uint8_t>(512, static_cast<uint8_t>(i)));
        sections += "[interface i" + std::to_string(i + 1) + "]\nmatch=serial:" + serial +
                    "\nuniverse=0:0:" + std::to_string(i + 1) + "\n";
    }
    const std::string own = config + "/several-" + std::to_string(count);
    mkdir(own.c_str(), 0700);
    const std::string file = own + "/bridge.conf";
    std::ofstream(file) << sections;
    bridge.process.reset(new ChildProcess({dir + "/veldrin-bridge", "--config", file},
                                          Environment("", config, own, *bridge.bus), "/dev/null"));
    for (int i = 0; i < count; ++i) {
        Contender& loop = loops[static_cast<size_t>(i)];
        loop.bus.reset(new EmulatedUsbBus);
        loop.device = &loop.bus->Plug();
        const std::string mine = own + "/loop-" + std::to_string(i);
        mkdir(mine.c_str(), 0700);
        loop.process.reset(new ChildProcess({dir + "/bench/minimal_loop"},
                                            Environment("", config, mine, *loop.bus), "/dev/null"));
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    bridge.start = Read(bridge.process->Pid());
    for (Contender& l : loops) l.start = Read(l.process->Pid());
    const auto began = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - began < std::chrono::seconds(seconds)) {
        sink.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto ended = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(ended - began).count();
    bridge.end = Read(bridge.process->Pid());
    double loopsCpu = 0;
    for (Contender& l : loops) {
        l.end = Read(l.process->Pid());
        loopsCpu += 100.0 * (l.end.cpuSeconds - l.start.cpuSeconds) / elapsed;
    }
    const double bridgeCpu = 100.0 * (bridge.end.cpuSeconds - bridge.start.cpuSeconds) / elapsed;
    std::printf(
        "%d interface(s): bridge CPU %.2f %% against %d minimal loop(s) %.2f %%: %.2f "
        "(target at most 1.0); RSS %.1f MB%s\n",
        count, bridgeCpu, count, loopsCpu, loopsCpu > 0 ? bridgeCpu / loopsCpu : 0.0,
        bridge.end.rssKb / 1024.0, bridge.process->Running() ? "" : " (ended early)");
    for (int i = 0; i < count; ++i) {
        const dxCadence cadence = MeasureCadence(
            bridge.devices[static_cast<size_t>(i)]->DmxExchangeTimes(), began, ended);
        std::printf("    interface %d: mean period %.4f ms, drift %+.3f %% (target within 0.1)\n",
                    i + 1, cadence.meanPeriodMs, cadence.DriftPercent(25.0));
    }
    return bridge.end.rssKb;
}

// Bridges side by side for `seconds`, after 3 s to settle, the levels of
// every interface changing every 10 ms, so that every tick sends data:
// each one's CPU, in per cent of a core. `between` runs in every round
// (draining what the bridges send).
std::vector<double> ChangingSideBySide(std::vector<Contender>& bridges, int seconds,
                                       const std::function<void()>& between) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (Contender& b : bridges) b.start = Read(b.process->Pid());
    const auto began = std::chrono::steady_clock::now();
    uint8_t level = 0;
    while (std::chrono::steady_clock::now() - began < std::chrono::seconds(seconds)) {
        ++level;
        for (Contender& b : bridges) {
            for (EmulatedInterface* d : b.devices) d->SetDmx(std::vector<uint8_t>(512, level));
        }
        between();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::vector<double> cpu;
    for (Contender& b : bridges) {
        b.end = Read(b.process->Pid());
        cpu.push_back(100.0 * (b.end.cpuSeconds - b.start.cpuSeconds) / elapsed);
    }
    return cpu;
}

// Synchronization: two bridges of `count` interfaces side by side, one with
// it off and one with it on, the levels of every interface changing every
// tick so that every tick sends data (and, with it on, a sync): the CPU that
// the sync costs at its most. `protocol` "sacn" (sync-universe=, sACN unicast
// to loopback, its sync too) or "artnet" (artsync=on, ArtSync to loopback).
void RunSync(int count, int seconds, const std::string& dir, const std::string& config,
             const std::string& protocol, UdpReceiver& artnetSink, UdpReceiver& sacnSink) {
    std::vector<Contender> bridges(2);
    for (size_t on = 0; on < 2; ++on) {
        Contender& bridge = bridges[on];
        bridge.bus.reset(new EmulatedUsbBus);
        std::string text = "address=127.0.0.1\nprotocol=" + protocol + "\n";
        if (on) text += protocol == "sacn" ? "sync-universe=7000\n" : "artsync=on\n";
        for (int i = 0; i < count; ++i) {
            const std::string serial = "S" + std::to_string(i + 1);
            bridge.devices.push_back(&bridge.bus->Plug({serial, "1-" + std::to_string(i + 1)}));
            text += "[interface i" + std::to_string(i + 1) + "]\nmatch=serial:" + serial +
                    "\nuniverse=0:0:" + std::to_string(i + 1) + "\n";
        }
        const std::string own =
            config + "/sync-" + protocol + "-" + std::to_string(count) + (on ? "-on" : "-off");
        mkdir(own.c_str(), 0700);
        const std::string file = own + "/bridge.conf";
        std::ofstream(file) << text;
        bridge.process.reset(new ChildProcess({dir + "/veldrin-bridge", "--config", file},
                                              Environment("", config, own, *bridge.bus),
                                              "/dev/null"));
    }
    // After the 3 s the bridges are given to settle.
    const auto began = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    const std::vector<double> cpu = ChangingSideBySide(bridges, seconds, [&] {
        artnetSink.Drain();
        sacnSink.Drain();
    });
    const auto ended = began + std::chrono::seconds(seconds);
    const dxCadence cadence =
        MeasureCadence(bridges[1].devices[0]->DmxExchangeTimes(), began, ended);
    std::printf(
        "%s, %d interface(s), levels changing every tick: CPU sync on %.2f %% against off "
        "%.2f %%: %.2f; RSS %.1f / %.1f MB; period with sync %.4f ms%s\n",
        protocol == "sacn" ? "sACN sync" : "ArtSync", count, cpu[1], cpu[0],
        cpu[0] > 0 ? cpu[1] / cpu[0] : 0.0, bridges[1].end.rssKb / 1024.0,
        bridges[0].end.rssKb / 1024.0, cadence.meanPeriodMs,
        bridges[0].process->Running() && bridges[1].process->Running() ? "" : " (ended early)");
}

// The other sources of a universe: two bridges side by side in a network
// namespace of their own, each sending sACN multicast on a universe of its
// own with levels that change every tick; another host sends `sources`
// sources of the first one's universe, `perSecond` packets a second each
// (40: a desk whose levels change every frame), levels changing. The CPU
// that hearing them and keeping their table costs.
void RunSources(int sources, int perSecond, int seconds, const std::string& dir,
                const std::string& config) {
    TwoHosts hosts("10.79.0.1/24", "10.79.0.2/24");
    if (!hosts.Ok()) {
        std::printf("other sources: needs root and iproute2\n");
        return;
    }
    hosts.InBridgeNs("ip route add 224.0.0.0/4 dev " + hosts.BridgeLink());
    hosts.InPeerNs("ip route add 224.0.0.0/4 dev " + hosts.PeerLink());
    std::vector<Contender> bridges(2);
    for (size_t hearing = 0; hearing < 2; ++hearing) {
        Contender& bridge = bridges[hearing];
        bridge.bus.reset(new EmulatedUsbBus);
        bridge.devices.push_back(&bridge.bus->Plug());
        const std::string own = config + "/sources-" + std::to_string(hearing);
        mkdir(own.c_str(), 0700);
        bridge.process.reset(new ChildProcess(
            {"ip", "netns", "exec", hosts.BridgeNs(), dir + "/veldrin-bridge", "--protocol", "sacn",
             "--universe", hearing ? "01" : "02", "--http", "off"},
            Environment("", config, own, *bridge.bus), "/dev/null"));
    }
    std::string script =
        "import socket, time\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "def packet(n, level):\n"
        "    root = bytes([0,0x10,0,0]) + b'ASC-E1.17\\0\\0\\0'\n"
        "    root += (0x7000 | 622).to_bytes(2,'big') + (4).to_bytes(4,'big') + bytes([n]*16)\n"
        "    framing = (0x7000 | 600).to_bytes(2,'big') + (2).to_bytes(4,'big')\n"
        "    framing += (b'source %d' % n).ljust(64, b'\\0') + bytes([100, 0, 0, level & 255, 0])\n"
        "    framing += (2).to_bytes(2,'big')\n"
        "    dmp = (0x7000 | 523).to_bytes(2,'big') + bytes([2, 0xa1, 0, 0, 0, 1])\n"
        "    dmp += (513).to_bytes(2,'big') + bytes([0]) + bytes([level & 255]*512)\n"
        "    return root + framing + dmp\n"
        "end = time.time() + " +
        std::to_string(seconds + 5) +
        "\n"
        "level = 0\n"
        "while time.time() < end:\n"
        "    level += 1\n"
        "    for n in range(" +
        std::to_string(sources) +
        "): s.sendto(packet(n + 1, level), ('239.255.0.2', 5568))\n"
        "    time.sleep(" +
        std::to_string(1.0 / perSecond) + ")\n";
    ChildProcess sender({"ip", "netns", "exec", hosts.PeerNs(), "python3", "-c", script}, {},
                        "/dev/null");
    // After the 3 s the bridges are given to settle.
    const auto began = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    const std::vector<double> cpu = ChangingSideBySide(bridges, seconds, [] {});
    const dxCadence cadence = MeasureCadence(bridges[1].devices[0]->DmxExchangeTimes(), began,
                                             began + std::chrono::seconds(seconds));
    std::printf(
        "%d other sources heard, %d packets a second each: CPU %.2f %% against %.2f %% "
        "hearing none: %.2f; RSS %.1f / %.1f MB; period while hearing them %.4f ms%s\n",
        sources, perSecond, cpu[1], cpu[0], cpu[0] > 0 ? cpu[1] / cpu[0] : 0.0,
        bridges[1].end.rssKb / 1024.0, bridges[0].end.rssKb / 1024.0, cadence.meanPeriodMs,
        bridges[0].process->Running() && bridges[1].process->Running() ? "" : " (ended early)");
    // What the first one's table holds.
    const std::string status =
        RunCommand({"ip", "netns", "exec", hosts.BridgeNs(), dir + "/veldrin-bridge", "--status"},
                   {{"XDG_RUNTIME_DIR", config + "/sources-1"}});
    int listed = 0;
    for (size_t at = status.find("\"protocol\": \"sacn\""); at != std::string::npos;
         at = status.find("\"protocol\": \"sacn\"", at + 1)) {
        ++listed;
    }
    std::printf("    its table lists %d sources\n", listed);
    for (Contender& b : bridges) b.process.reset();
}

// The web page: two bridges side by side, one with `pages` live pages open
// (their Server-Sent Events stream, read as a browser reads it, by curl)
// and one with none. Prints the CPU a page adds and both cadences.
void RunPages(int pages, int seconds, const std::string& dir, const std::string& config) {
    Contender bridges[2];
    const char* ports[2] = {"18461", "18462"};
    for (int i = 0; i < 2; ++i) {
        Contender& b = bridges[i];
        b.bus.reset(new EmulatedUsbBus);
        b.device = &b.bus->Plug();
        std::vector<uint8_t> dmx(512, 0);
        dmx[0] = 1;
        b.device->SetDmx(dmx);
        const std::string own = config + "/pages-" + std::to_string(i);
        mkdir(own.c_str(), 0700);
        b.process.reset(new ChildProcess({dir + "/veldrin-bridge", "--address", "127.0.0.1",
                                          "--http", std::string("127.0.0.1:") + ports[i]},
                                         Environment("", config, own, *b.bus), "/dev/null"));
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::vector<std::unique_ptr<ChildProcess>> readers;
    for (int p = 0; p < pages; ++p) {
        readers.emplace_back(
            new ChildProcess({"curl", "-sN", "-o", "/dev/null",
                              std::string("http://127.0.0.1:") + ports[1] + "/events"},
                             {}, "/dev/null"));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (Contender& b : bridges) b.start = Read(b.process->Pid());
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto ended = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(ended - began).count();
    double cpu[2];
    for (int i = 0; i < 2; ++i) {
        bridges[i].end = Read(bridges[i].process->Pid());
        cpu[i] = 100.0 * (bridges[i].end.cpuSeconds - bridges[i].start.cpuSeconds) / elapsed;
    }
    size_t reading = 0;
    for (auto& r : readers) reading += r->Running() ? 1 : 0;
    std::printf("bridge, no page:    CPU %.2f %%, RSS %.1f MB\n", cpu[0],
                bridges[0].end.rssKb / 1024.0);
    std::printf("bridge, %d pages:    CPU %.2f %%, RSS %.1f MB (%zu pages live to the end)\n",
                pages, cpu[1], bridges[1].end.rssKb / 1024.0, reading);
    std::printf("CPU added per live page: %.3f %% of a core\n", (cpu[1] - cpu[0]) / pages);
    for (int i = 0; i < 2; ++i) {
        const dxCadence cadence =
            MeasureCadence(bridges[i].device->DmxExchangeTimes(), began, ended);
        std::printf("    %s: %.2f exchanges a second, mean period %.4f ms, drift %+.3f %%\n",
                    i == 0 ? "no page " : "4 pages ", cadence.exchanges / elapsed,
                    cadence.meanPeriodMs, cadence.DriftPercent(25.0));
    }
}

// A percentile of `values` (sorted here), in ms.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// The program's own share of a change's way to the network: from the
// interface's reply that carries the change to its first packet at a
// receiver on loopback. The headless bridge and the dialog side by side,
// each on an interface of its own, through `changes` changes; with
// `realtime` both programs and this one (the interfaces' emulation) at
// SCHED_FIFO, as on a machine tuned for a show, so that what is left is
// the programs' own doing.
void RunOwnShare(int changes, const std::string& dir, const std::string& config,
                 const std::string& display, UdpReceiver& sink, bool realtime) {
    const std::string own = config + (realtime ? "/own-share-fifo" : "/own-share");
    mkdir(own.c_str(), 0700);
    std::ofstream(own + "/VeldrinInterface.conf") << "SendAddress=127.0.0.1\nSendUniverse=0D\n";
    struct Program {
        const char* name;
        std::vector<std::string> argv;
        uint8_t universe;
        std::unique_ptr<EmulatedUsbBus> bus;
        EmulatedInterface* device = nullptr;
        std::unique_ptr<ChildProcess> process;
        std::map<uint8_t, std::chrono::steady_clock::time_point> firstArrival;
    };
    Program programs[2];
    programs[0].name = "headless bridge";
    // As a service runs: --verbose into a log file, and a live web page.
    programs[0].argv = {dir + "/veldrin-bridge",
                        "--address",
                        "127.0.0.1",
                        "--universe",
                        "0E",
                        "--verbose",
                        "--http",
                        "127.0.0.1:18463"};
    programs[0].universe = 0x0E;
    programs[1].name = "dialog";
    programs[1].argv = {dir + "/veldrin-interface"};
    programs[1].universe = 0x0D;
    sched_param fifo = {};
    fifo.sched_priority = 10;
    if (realtime && sched_setscheduler(0, SCHED_FIFO, &fifo) != 0) {
        std::printf("own share at SCHED_FIFO: not permitted here, skipped\n");
        return;
    }
    for (Program& p : programs) {
        p.bus.reset(new EmulatedUsbBus);  // its emulation's thread inherits the policy
        p.device = &p.bus->Plug();
        std::vector<std::string> argv = p.argv;
        if (realtime) argv.insert(argv.begin(), {"chrt", "-f", "10"});
        p.process.reset(
            new ChildProcess(argv, Environment(display, own, own, *p.bus),
                             own + "/" + (&p == programs ? "bridge" : "dialog") + ".log"));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ChildProcess page({"curl", "-sN", "-o", "/dev/null", "http://127.0.0.1:18463/events"}, {},
                      "/dev/null");
    sched_param normal = {};
    if (realtime) sched_setscheduler(0, SCHED_OTHER, &normal);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    sink.Drain();

    // Arrivals, timed as they come on a thread of their own.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::thread receiver([&] {
        if (realtime) sched_setscheduler(0, SCHED_FIFO, &fifo);
        std::vector<uint8_t> d;
        while (!stop) {
            if (!sink.Receive(&d, 50)) continue;
            const auto at = std::chrono::steady_clock::now();
            if (d.size() < 19 || d[9] != 0x50) continue;  // ArtDmx
            std::lock_guard<std::mutex> lock(mutex);
            for (Program& p : programs) {
                if (d[14] == p.universe && p.firstArrival.count(d[18]) == 0) {
                    p.firstArrival[d[18]] = at;
                }
            }
        }
    });
    // Each change carries its number in slot 1; a change every 300 ms, so
    // that each burst is over before the next change.
    for (int k = 1; k <= changes; ++k) {
        std::vector<uint8_t> dmx(512, static_cast<uint8_t>(k));
        for (Program& p : programs) p.device->SetDmx(dmx);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    stop = true;
    receiver.join();

    std::printf("own share (interface's reply to the packet on the wire), %d changes%s:\n", changes,
                realtime ? ", all at SCHED_FIFO" : "");
    double p99[2] = {};
    for (int i = 0; i < 2; ++i) {
        Program& p = programs[i];
        std::vector<double> shares, periods;
        const auto replies = p.device->DmxReplyTimes();
        for (int k = 1; k <= changes; ++k) {
            const auto arrival = p.firstArrival.find(static_cast<uint8_t>(k));
            if (arrival == p.firstArrival.end()) continue;
            for (const auto& r : replies) {
                if (r.slot1 != k) continue;
                shares.push_back(
                    std::chrono::duration<double, std::milli>(arrival->second - r.at).count());
                break;
            }
        }
        const auto times = p.device->DmxExchangeTimes();
        for (size_t k = 1; k < times.size(); ++k) {
            periods.push_back(
                std::chrono::duration<double, std::milli>(times[k] - times[k - 1]).count());
        }
        p99[i] = Percentile(shares, 99);
        std::printf(
            "    %-16s %zu of %d changes: p50 %.2f ms, p99 %.2f ms; tick p10-p90 %.2f-%.2f ms%s\n",
            p.name, shares.size(), changes, Percentile(shares, 50), p99[i], Percentile(periods, 10),
            Percentile(periods, 90), p.process->Running() ? "" : " (ended early: figures void)");
    }
    std::printf("    headless p99 / dialog p99: %.2f (target at most 1.5, and p99 under 2.5 ms)\n",
                p99[1] > 0 ? p99[0] / p99[1] : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string dir = VELDRIN_BUILD_DIR;
    // Everything the three send lands here, so nothing leaves the machine and
    // the sends cost what they cost with a listener.
    UdpReceiver sink("127.0.0.1", 6454);
    UdpReceiver sacnSink("127.0.0.1", 5568);
    Xvfb xvfb;
    if (!sink.IsOpen() || !sacnSink.IsOpen() || !xvfb.IsRunning()) {
        std::fprintf(stderr, "needs UDP ports 6454 and 5568 of loopback free and Xvfb\n");
        return 1;
    }
    char config[] = "/tmp/veldrin-bench.XXXXXX";
    if (mkdtemp(config) == nullptr) return 1;

    // `bridge_benchmark SECONDS sync`: that part alone.
    if (argc > 2 && std::string(argv[2]) == "sync") {
        for (const char* protocol : {"sacn", "artnet"}) {
            for (int count : {1, 2, 4})
                RunSync(count, seconds, dir, config, protocol, sink, sacnSink);
        }
        return system((std::string("rm -rf ") + config).c_str()) == 0 ? 0 : 1;
    }
    // `bridge_benchmark SECONDS sources`: that part alone.
    if (argc > 2 && std::string(argv[2]) == "sources") {
        for (int perSecond : {40, 10}) RunSources(20, perSecond, seconds, dir, config);
        return system((std::string("rm -rf ") + config).c_str()) == 0 ? 0 : 1;
    }
    // `bridge_benchmark SECONDS own-share`: that part alone.
    if (argc > 2 && std::string(argv[2]) == "own-share") {
        RunOwnShare(60, dir, config, xvfb.Display(), sink, false);
        RunOwnShare(60, dir, config, xvfb.Display(), sink, true);
        return system((std::string("rm -rf ") + config).c_str()) == 0 ? 0 : 1;
    }

    std::vector<Contender> contenders(4);
    contenders[0].name = "headless bridge";
    contenders[0].argv = {dir + "/veldrin-bridge"};
    contenders[1].name = "dialog";
    contenders[1].argv = {dir + "/veldrin-interface"};
    contenders[2].name = "minimal loop";
    contenders[2].argv = {dir + "/bench/minimal_loop"};
    // sACN unicast to loopback: multicast would leave the machine.
    contenders[3].name = "headless sACN";
    contenders[3].argv = {dir + "/veldrin-bridge", "--protocol", "sacn", "--address", "127.0.0.1"};

    int index = 0;
    for (Contender& c : contenders) {
        const std::string own = std::string(config) + "/" + std::to_string(index++);
        mkdir(own.c_str(), 0700);
        c.bus.reset(new EmulatedUsbBus);
        std::vector<uint8_t> dmx(512, 0);
        dmx[0] = 1;
        c.device = &c.bus->Plug();
        c.device->SetDmx(dmx);
        c.process.reset(new ChildProcess(c.argv,
                                         {{"DISPLAY", xvfb.Display()},
                                          {"XDG_CONFIG_HOME", config},
                                          {"XDG_RUNTIME_DIR", own},
                                          {"XDG_STATE_HOME", own},
                                          {"LD_PRELOAD", "libumockdev-preload.so.0"},
                                          {"UMOCKDEV_DIR", c.bus->Directory()}},
                                         "/dev/null"));
    }
    // Past start-up, then measure all three over the same interval.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (Contender& c : contenders) c.start = Read(c.process->Pid());
    const auto began = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - began < std::chrono::seconds(seconds)) {
        sink.Drain();
        sacnSink.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto ended = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(ended - began).count();
    for (Contender& c : contenders) c.end = Read(c.process->Pid());

    // The cadence: the mean time between exchanges as the interface saw them,
    // against the nominal 25 ms (the drift target is 0.1 %).
    std::printf("%-16s %10s %10s %12s %10s\n", "program", "CPU %", "RSS MB", "period ms",
                "drift %");
    std::vector<double> cpu;
    for (Contender& c : contenders) {
        const bool alive = c.process->Running();
        const dxCadence cadence = MeasureCadence(c.device->DmxExchangeTimes(), began, ended);
        cpu.push_back(100.0 * (c.end.cpuSeconds - c.start.cpuSeconds) / elapsed);
        std::printf("%-16s %10.2f %10.1f %12.4f %+10.3f%s\n", c.name.c_str(), cpu.back(),
                    c.end.rssKb / 1024.0, cadence.meanPeriodMs, cadence.DriftPercent(25.0),
                    alive ? "" : "  (ended early: figures void)");
    }
    std::printf("headless / minimal loop CPU: %.2f (target at most 1.2)\n",
                cpu[2] > 0 ? cpu[0] / cpu[2] : 0.0);
    std::printf("headless RSS: %.1f MB (target at most 6)\n", contenders[0].end.rssKb / 1024.0);
    std::printf("headless sACN / headless Art-Net CPU: %.2f, RSS %.1f / %.1f MB\n",
                cpu[0] > 0 ? cpu[3] / cpu[0] : 0.0, contenders[3].end.rssKb / 1024.0,
                contenders[0].end.rssKb / 1024.0);
    std::printf("measured over %.0f s\n", elapsed);
    for (Contender& c : contenders) c.process.reset();

    // One bridge of 1, 2 and 4 interfaces against as many minimal loops.
    std::printf("\nseveral interfaces in one bridge, %d s each:\n", seconds);
    std::map<int, long> rss;
    for (int count : {1, 2, 4}) rss[count] = RunSeveral(count, seconds, dir, config, sink);
    std::printf(
        "RSS per extra interface: %.2f MB from 1 to 2, %.2f MB from 1 to 4 (target at "
        "most 1)\n",
        (rss[2] - rss[1]) / 1024.0, (rss[4] - rss[1]) / 3 / 1024.0);

    std::printf("\n");
    const int changes = std::max(20, std::min(60, seconds * 2));
    RunOwnShare(changes, dir, config, xvfb.Display(), sink, false);
    RunOwnShare(changes, dir, config, xvfb.Display(), sink, true);

    std::printf("\nthe web page, %d s:\n", seconds);
    RunPages(4, seconds, dir, config);

    std::printf("\nsynchronization, %d s each:\n", seconds);
    for (const char* protocol : {"sacn", "artnet"}) {
        for (int count : {1, 2, 4}) RunSync(count, seconds, dir, config, protocol, sink, sacnSink);
    }

    std::printf("\nthe other sources of a universe, %d s:\n", seconds);
    for (int perSecond : {40, 10}) RunSources(20, perSecond, seconds, dir, config);

    const std::string cleanup = std::string("rm -rf ") + config;
    return system(cleanup.c_str()) == 0 ? 0 : 1;
}
