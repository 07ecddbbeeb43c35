// Runs the headless bridge, the dialog and the minimal loop side by side, each
// on an emulated interface of its own, for the same stretch of time, and
// prints each one's CPU use and memory, with the headless bridge's ratios to
// the minimal loop. Side by side in one run, so that whatever else the
// machine is doing weighs on all three alike. Then one bridge with several
// interfaces against as many minimal loops, and a bridge with live web
// pages against one without.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Cadence.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatedUsb.h"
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
    std::printf("headless RSS: %.1f MB (target at most 10)\n", contenders[0].end.rssKb / 1024.0);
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

    std::printf("\nthe web page, %d s:\n", seconds);
    RunPages(4, seconds, dir, config);

    const std::string cleanup = std::string("rm -rf ") + config;
    return system(cleanup.c_str()) == 0 ? 0 : 1;
}
