// The web page of a running bridge, in a real browser (Debian's chromium,
// headless, driven through chromedriver) against the bridge on the emulated
// interface, and its HTTP answers read with curl.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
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
#include "tests/support/TempDir.h"
#include "tests/support/TwoHosts.h"

namespace {

// A process's open descriptors, and its resident memory in KiB.
size_t OpenFds(pid_t pid) {
    std::string listing =
        RunCommand({"sh", "-c", "ls /proc/" + std::to_string(pid) + "/fd | wc -l"}, {});
    return static_cast<size_t>(std::stoul(listing));
}
long RssKib(pid_t pid) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class WebPageTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path();
        m_listen = "127.0.0.1:" + std::to_string(18000 + getpid() % 1000);
        m_url = "http://" + m_listen + "/";
    }
    void TearDown() override { m_bridge.reset(); }

    // The bridge to 127.0.0.1 on universe 05, with `more` options.
    void Start(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--address", "127.0.0.1", "--universe", "05"};
        args.insert(args.end(), more.begin(), more.end());
        StartWith(args);
    }
    void StartWith(const std::vector<std::string>& args) {
        std::string asan = "verify_asan_link_order=0";
        if (const char* existing = getenv("ASAN_OPTIONS")) asan += std::string(":") + existing;
        std::vector<std::string> argv = {VELDRIN_BRIDGE};
        argv.insert(argv.end(), args.begin(), args.end());
        m_bridge.reset(new ChildProcess(argv,
                                        {{"DISPLAY", ""},
                                         {"XDG_CONFIG_HOME", m_dir},
                                         {"XDG_RUNTIME_DIR", m_dir},
                                         {"LD_PRELOAD", "libumockdev-preload.so.0"},
                                         {"UMOCKDEV_DIR", m_bus.Directory()},
                                         {"ASAN_OPTIONS", asan}},
                                        m_dir + "/bridge.log"));
        ASSERT_TRUE(m_bridge->Started());
    }
    bool WaitForLog(const std::string& text, int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (ReadFile(m_dir + "/bridge.log").find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // The page driver's command line: the page opened at a phone's size
    // (390 x 844), then `steps`.
    std::vector<std::string> DriverOnAPhone(const std::vector<std::string>& steps) const {
        std::vector<std::string> argv = {"python3", VELDRIN_PAGE_DRIVER, m_url, "size", "390",
                                         "844"};
        argv.insert(argv.end(), steps.begin(), steps.end());
        return argv;
    }
    std::string Curl(const std::vector<std::string>& args, int* status = nullptr) {
        std::vector<std::string> argv = {"curl", "-s", "--max-time", "5"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv, {}, status);
    }

    EmulatedUsbBus m_bus;
    TempDir m_temp{"veldrin-web"};
    std::string m_dir, m_listen, m_url;
    std::unique_ptr<ChildProcess> m_bridge;
};

// A reload is applied whole, the page included: a new port and a new
// http-host= answer, the old port does not, and the log says each change,
// old and new; a reload that changes nothing says so.
TEST_F(WebPageTest, AReloadMovesThePageAndSaysWhatItChanged) {
    if (!Shell("command -v curl")) GTEST_SKIP() << "needs curl";
    m_bus.Plug();
    const std::string moved = "127.0.0.1:" + std::to_string(19000 + getpid() % 1000);
    const std::string config = m_dir + "/bridge.conf";
    std::ofstream(config) << "address=127.0.0.1\nuniverse=0:0:5\nhttp=" << m_listen << "\n";
    StartWith({"--config", config});
    ASSERT_TRUE(WaitForLog("web page at " + m_url, 10000)) << ReadFile(m_dir + "/bridge.log");
    auto code = [this](const std::string& url, const std::string& host) {
        std::vector<std::string> args = {"-o", "/dev/null", "-w", "%{http_code}", url};
        if (!host.empty()) args.insert(args.begin(), {"-H", "Host: " + host});
        return Curl(args);
    };
    EXPECT_EQ("200", code(m_url, ""));
    EXPECT_EQ("421", code(m_url, "foh.local"));

    std::ofstream(config, std::ios::trunc)
        << "address=127.0.0.1\nuniverse=0:0:5\nhttp=" << moved << "\nhttp-host=foh.local\n";
    m_bridge->Signal(SIGHUP);
    ASSERT_TRUE(WaitForLog("web page at http://" + moved + "/", 10000))
        << ReadFile(m_dir + "/bridge.log");
    EXPECT_EQ("200", code("http://" + moved + "/", "foh.local"));
    EXPECT_EQ("000", code(m_url, "")) << "the old port answers no more";
    const std::string log = ReadFile(m_dir + "/bridge.log");
    EXPECT_NE(std::string::npos, log.find("http " + m_listen + " \u2192 " + moved)) << log;
    EXPECT_NE(std::string::npos, log.find("http-host none \u2192 foh.local")) << log;

    m_bridge->Signal(SIGHUP);
    ASSERT_TRUE(WaitForLog("nothing changed", 10000)) << ReadFile(m_dir + "/bridge.log");
}

// Every answer carries the safety headers; the state is --status's; there
// is nothing to change; the default listens on loopback only.
TEST_F(WebPageTest, AnswersReadOnlyWithItsHeadersAndTheStatusOfTheBridge) {
    if (!Shell("command -v curl")) GTEST_SKIP() << "needs curl";
    m_bus.Plug();
    Start({"--http", m_listen});
    ASSERT_TRUE(WaitForLog("web page at " + m_url, 10000)) << ReadFile(m_dir + "/bridge.log");
    const struct {
        const char* path;
        const char* type;
        const char* cache;
    } pages[] = {
        {"", "text/html; charset=utf-8", "no-cache"},
        {"app.js", "text/javascript; charset=utf-8", "no-cache"},
        {"style.css", "text/css; charset=utf-8", "no-cache"},
        {"api/status", "application/json", "no-store"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.path);
        const std::string headers = Curl({"-D", "-", "-o", "/dev/null", m_url + p.path});
        EXPECT_NE(std::string::npos, headers.find("HTTP/1.1 200 OK")) << headers;
        EXPECT_NE(std::string::npos, headers.find(std::string("Content-Type: ") + p.type))
            << headers;
        EXPECT_NE(std::string::npos,
                  headers.find("Content-Security-Policy: default-src 'none'; script-src 'self'; "
                               "style-src 'self'; connect-src 'self'"))
            << headers;
        EXPECT_NE(std::string::npos, headers.find("X-Content-Type-Options: nosniff")) << headers;
        EXPECT_NE(std::string::npos, headers.find(std::string("Cache-Control: ") + p.cache))
            << headers;
    }
    EXPECT_EQ("405", Curl({"-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", "-d", "x=1",
                           m_url + "api/status"}));
    EXPECT_EQ("404", Curl({"-o", "/dev/null", "-w", "%{http_code}", m_url + "nothing"}));
    const std::string page = Curl({m_url});
    EXPECT_EQ(std::string::npos, page.find("<script>")) << "an inline script";
    EXPECT_EQ(std::string::npos, page.find("http://")) << "something from outside";

    // /api/status is --status's JSON.
    const std::string compare =
        "import json,subprocess,sys,urllib.request;"
        "a=json.load(urllib.request.urlopen('" +
        m_url +
        "api/status'));"
        "b=json.loads(subprocess.run(['" +
        std::string(VELDRIN_BRIDGE) +
        "','--status'],capture_output=True).stdout);"
        "drop=('uptime_seconds','packets_per_second','log','interfaces');"
        "same=lambda d:{k:v for k,v in d.items() if k not in drop};"
        "i=lambda d:[{k:v for k,v in x.items() if 'packets' not in k} for x in d['interfaces']];"
        "print(same(a)==same(b), i(a)==i(b), a['interfaces'][0]['universe'])";
    int status = -1;
    const std::string same =
        RunCommand({"python3", "-c", compare}, {{"XDG_RUNTIME_DIR", m_dir}}, &status);
    EXPECT_EQ("True True 05\n", same);

    // Loopback only, by default.
    m_bridge->Signal(SIGTERM);
    EXPECT_EQ(0, m_bridge->Wait(5000));
    Start();
    ASSERT_TRUE(WaitForLog("web page at http://127.0.0.1:8454/", 10000))
        << ReadFile(m_dir + "/bridge.log");
    const std::string listening = RunCommand({"ss", "-ltnH", "sport = :8454"}, {});
    EXPECT_NE(std::string::npos, listening.find("127.0.0.1:8454")) << listening;
    EXPECT_EQ(std::string::npos, listening.find("0.0.0.0:8454")) << listening;
    EXPECT_EQ(std::string::npos, listening.find("*:8454")) << listening;
}

// Another site's name pointed at the bridge's address (DNS rebinding)
// reads nothing: only a Host that is an address, localhost or a name of
// http-host= is answered; any other gets 421, the live events too.
TEST_F(WebPageTest, OnlyAHostThatNamesTheBridgeIsAnswered) {
    if (!Shell("command -v curl")) GTEST_SKIP() << "needs curl";
    m_bus.Plug();
    const std::string port = m_listen.substr(m_listen.find(':') + 1);
    std::ofstream(m_dir + "/bridge.conf")
        << "address=127.0.0.1\nhttp=" << m_listen << "\nhttp-host=bridge.local, FOH-Bridge\n";
    Start({"--config", m_dir + "/bridge.conf"});
    ASSERT_TRUE(WaitForLog("web page at " + m_url, 10000)) << ReadFile(m_dir + "/bridge.log");
    const struct {
        std::string host;
        const char* code;
    } cases[] = {
        {"127.0.0.1:" + port, "200"},
        {"localhost:" + port, "200"},
        {"bridge.local:" + port, "200"},
        {"foh-bridge", "200"},
        {"[::1]:" + port, "200"},
        {"attacker.example:" + port, "421"},
        {"bridge.local.attacker.example:" + port, "421"},
        {"127.0.0.1.nip.io:" + port, "421"},
    };
    for (const auto& c : cases) {
        for (const char* path : {"", "api/status", "events"}) {
            SCOPED_TRACE(c.host + " /" + path);
            // The live events never end by themselves: cut after a second.
            EXPECT_EQ(c.code, Curl({"-o", "/dev/null", "-w", "%{http_code}", "--max-time", "1",
                                    "-H", "Host: " + c.host, m_url + path}));
        }
    }
    const std::string refused = Curl({"-H", "Host: attacker.example", m_url + "api/status"});
    EXPECT_EQ(std::string::npos, refused.find("levels")) << refused;
}

// The page in a browser: "Connected" and the universe; a level set on the
// interface shows within a second, in every form; an unplug shows NOT
// Connected with the levels dimmed within a second; a restarted bridge is
// found again without a reload. Screenshots at a phone's and a laptop's size.
TEST_F(WebPageTest, InABrowserTheLevelsLiveTheStateAndABridgeThatRestarts) {
    if (!Shell("command -v chromedriver") || !Shell("command -v chromium")) {
        GTEST_SKIP() << "needs chromium and chromium-driver";
    }
    EmulatedInterface& device = m_bus.Plug();
    Start({"--http", m_listen});
    ASSERT_TRUE(WaitForLog("interface found", 10000)) << ReadFile(m_dir + "/bridge.log");
    const std::string cell = "document.querySelectorAll('.cell')[256].lastChild.textContent";
    const std::string state = "document.querySelector('.state').textContent";
    const std::string link = "document.getElementById('link').className";
    const std::string log = m_dir + "/driver.log";
    ChildProcess driver(DriverOnAPhone({"until",
                                        state,
                                        "Connected, firmware 12.34",
                                        "20",
                                        "eval",
                                        "document.body.innerText.includes('Art-Net 0:0:5') && "
                                        "!document.body.innerText.includes('(05)')",
                                        "shot",
                                        m_dir + "/phone.png",
                                        "until",
                                        cell,
                                        "123",
                                        "20",
                                        "click",
                                        "[data-format=pct]",
                                        "until",
                                        cell,
                                        "48",
                                        "5",
                                        "click",
                                        "[data-format=hex]",
                                        "until",
                                        cell,
                                        "7B",
                                        "5",
                                        "size",
                                        "1280",
                                        "800",
                                        "shot",
                                        m_dir + "/laptop.png",
                                        "until",
                                        state,
                                        "NOT Connected: last levels received",
                                        "20",
                                        "until",
                                        "document.querySelector('.grid').classList.contains('dim')",
                                        "true",
                                        "5",
                                        "until",
                                        link,
                                        "link lost",
                                        "20",
                                        "until",
                                        link,
                                        "link live",
                                        "30",
                                        "eval",
                                        "document.getElementById('bridge').textContent"}),
                        {}, log);
    auto count = [&](const std::string& what) {
        const std::string text = ReadFile(log);
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    auto waitFor = [&](const std::string& what, int times) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (count(what) < times && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return count(what) >= times;
    };
    ASSERT_TRUE(waitFor("shot", 1)) << ReadFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<uint8_t> dmx(512, 0);
    dmx[256] = 123;  // slot 257: 123 = 48 % = 7B
    device.SetDmx(dmx);
    const double set = Now();
    ASSERT_TRUE(waitFor("shot", 2)) << ReadFile(log);
    m_bus.Unplug(0);
    const double unplugged = Now();
    ASSERT_TRUE(waitFor("until", 6)) << ReadFile(log);  // dimmed
    m_bridge->Signal(SIGTERM);
    EXPECT_EQ(0, m_bridge->Wait(5000));
    Start({"--http", m_listen});
    EXPECT_EQ(0, driver.Wait(60000)) << ReadFile(log);

    const std::vector<std::string> lines = ReadLines(log);
    std::vector<double> seen;  // the epoch of each "until"
    for (const std::string& line : lines) {
        double elapsed = 0, at = 0;
        if (std::sscanf(line.c_str(), "until %lf %lf", &elapsed, &at) == 2) seen.push_back(at);
    }
    ASSERT_EQ(8u, seen.size()) << ReadFile(log);
    std::printf(
        "the page showed the new level %.2f s after it was set, NOT Connected %.2f s "
        "after the unplug\n",
        seen[1] - set, seen[5] - unplugged);
    EXPECT_LT(seen[1] - set, 1.0);
    EXPECT_LT(seen[5] - unplugged, 1.0);
    EXPECT_NE(std::string::npos, ReadFile(log).find("\ntrue\n")) << "the universe";
    EXPECT_NE(std::string::npos, lines.back().find("pid " + std::to_string(m_bridge->Pid())))
        << lines.back();
    KeepShot(m_dir + "/phone.png");
    KeepShot(m_dir + "/laptop.png");
}

// Two interfaces on a phone, the second without its interface: the first
// screen names the host and both interfaces, and the second's NOT
// Connected; a slot asked for is shown for each; the grid's cells keep one
// height with three-digit values, at phone and laptop width, in every
// number mode.
TEST_F(WebPageTest, OnAPhoneTheFirstScreenShowsEveryInterfaceAndTheHost) {
    if (!Shell("command -v chromedriver") || !Shell("command -v chromium")) {
        GTEST_SKIP() << "needs chromium and chromium-driver";
    }
    EmulatedInterface& device = m_bus.Plug();
    std::vector<uint8_t> dmx(512, 0);
    for (size_t s = 0; s < dmx.size(); ++s) dmx[s] = static_cast<uint8_t>(s % 3 == 0 ? 255 : 7);
    dmx[256] = 200;  // slot 257
    device.SetDmx(dmx);
    const std::string config = m_dir + "/two.conf";
    std::ofstream(config) << "address=127.0.0.1\nhttp=" << m_listen
                          << "\n[interface stage-left]\nmatch=any\nuniverse=0:0:1\n"
                             "[interface stage-right]\nmatch=any\nuniverse=0:0:2\n";
    StartWith({"--config", config});
    ASSERT_TRUE(WaitForLog("web page at", 10000)) << ReadFile(m_dir + "/bridge.log");
    char host[256] = {};
    ASSERT_EQ(0, gethostname(host, sizeof(host) - 1));

    const std::string rows = "document.getElementById('rows')";
    const std::string firstScreen =
        "(() => { const r = " + rows + ".getBoundingClientRect(); const t = " + rows +
        ".textContent; return r.bottom <= innerHeight && t.includes('stage-left') && "
        "t.includes('stage-right') && document.querySelectorAll('#rows li')[1].textContent"
        ".includes('NOT Connected') && document.title === 'Veldrin Interface on " +
        host +
        "' && document.getElementById('title').getBoundingClientRect().bottom <= "
        "innerHeight; })()";
    const std::string oneHeight =
        "[...document.querySelectorAll('.grid')].every(g => new Set([...g.children].map(c => "
        "c.getBoundingClientRect().height)).size === 1)";
    const std::string cell = "document.querySelectorAll('.cell')[256].lastChild.textContent";
    std::vector<std::string> argv = DriverOnAPhone({
        "until",
        cell,
        "200",
        "20",
        "until",
        "document.querySelectorAll('#rows li').length",
        "2",
        "10",
        "eval",
        firstScreen,
        "shot",
        m_dir + "/phone-two.png",
    });
    for (const char* width : {"390", "1280"}) {
        argv.insert(argv.end(), {"size", width, "844"});
        for (const char* format : {"dec", "pct", "hex"}) {
            argv.insert(argv.end(),
                        {"click", std::string("[data-format=") + format + "]", "eval", oneHeight});
        }
    }
    argv.insert(argv.end(),
                {"shot", m_dir + "/laptop-two.png", "eval",
                 "(e => { e.value = '257'; e.dispatchEvent(new Event('input')); return "
                 "document.querySelectorAll('.cell.found').length; })(document.getElementById("
                 "'slot'))",
                 "eval", "document.querySelectorAll('#rows li')[0].textContent"});
    const std::string log = m_dir + "/driver.log";
    ChildProcess driver(argv, {}, log);
    ASSERT_EQ(0, driver.Wait(90000)) << ReadFile(log);
    const std::vector<std::string> lines = ReadLines(log);
    // size, until, until, eval, shot; per width: size and three clicks, each
    // with its eval; shot, eval, eval.
    ASSERT_EQ(5u + 2 * 7 + 3u, lines.size()) << ReadFile(log);
    EXPECT_EQ("true", lines[3]) << "the first screen: the host, both interfaces, NOT Connected";
    int heights = 0;
    for (const std::string& line : lines) heights += line == "true" ? 1 : 0;
    EXPECT_EQ(1 + 6, heights) << "one height for every cell, at 390 and 1280 px, in 3 modes\n"
                              << ReadFile(log);
    EXPECT_EQ("2", lines[lines.size() - 2]) << "slot 257 marked in both grids";
    EXPECT_NE(std::string::npos, lines.back().find("slot 257: C8")) << lines.back();
    KeepShot(m_dir + "/phone-two.png");
    KeepShot(m_dir + "/laptop-two.png");
}

// Synchronization and per-address priority on a phone: the summary says
// which sync universe and that ArtSync is on, where the interfaces are
// listed, and the sACN interface alone has a row with its address priority
// in short.
// sACN goes unicast to loopback, so that nothing leaves the machine.
TEST_F(WebPageTest, OnAPhoneTheSummarySaysSyncAndTheAddressPriority) {
    if (!Shell("command -v chromedriver") || !Shell("command -v chromium")) {
        GTEST_SKIP() << "needs chromium and chromium-driver";
    }
    m_bus.Plug({"A1", "1-1"}).SetDmx(std::vector<uint8_t>(512, 40));
    m_bus.Plug({"B2", "1-2"});
    const std::string config = m_dir + "/synced.conf";
    std::ofstream(config) << "address=127.0.0.1\nsync-universe=7000\nartsync=on\nhttp=" << m_listen
                          << "\n[interface house]\nmatch=serial:A1\nprotocol=sacn\n"
                             "sacn-universe=11\naddress-priority=1-96:150,97-128:20\n"
                             "[interface stage]\nmatch=serial:B2\nprotocol=artnet\n"
                             "universe=0:0:2\n";
    StartWith({"--config", config});
    ASSERT_TRUE(WaitForLog("web page at", 10000)) << ReadFile(m_dir + "/bridge.log");

    const std::string sync = "document.getElementById('sync')";
    const std::string onFirstScreen = "(() => { const r = " + sync +
                                      ".getBoundingClientRect(); return r.height > 0 && "
                                      "r.bottom <= innerHeight; })()";
    const std::vector<std::string> argv = DriverOnAPhone({
        "until",
        "document.querySelectorAll('#rows li').length",
        "2",
        "10",
        "until",
        sync + ".textContent.length > 0",
        "true",
        "10",
        "eval",
        sync + ".textContent",
        "eval",
        onFirstScreen,
        "eval",
        "[...document.querySelectorAll('dt')].filter(t => !t.hidden && t.textContent === "
        "'Address priority').map(t => t.nextSibling.textContent).join(' | ')",
        "eval",
        "[...document.querySelectorAll('.grid')].map(g => g.querySelectorAll('.given-away')"
        ".length).join('|')",
        "eval",
        "[...document.querySelectorAll('dt')].filter(t => t.textContent === 'Universe')"
        ".map(t => t.nextSibling.textContent).join(' | ')",
        "shot",
        m_dir + "/phone-sync.png",
    });
    const std::string log = m_dir + "/driver.log";
    ChildProcess driver(argv, {}, log);
    ASSERT_EQ(0, driver.Wait(60000)) << ReadFile(log);
    const std::vector<std::string> lines = ReadLines(log);
    // size, until, until, eval, eval, eval, eval, eval, shot.
    ASSERT_EQ(9u, lines.size()) << ReadFile(log);
    // Strings come back as JSON.
    EXPECT_EQ("\"Synchronization: sACN sync universe 7000 (forced), ArtSync\"", lines[3]);
    EXPECT_EQ("true", lines[4]) << "the sync line on the phone's first screen";
    EXPECT_EQ("\"1-96:150,97-128:20; the other 384 slots at 0, not ours\"", lines[5])
        << "the house's alone, with the slots it gives away";
    EXPECT_EQ("\"384|0\"", lines[6]) << "the slots given away marked in the house's grid alone";
    EXPECT_EQ("\"sACN 11 | Art-Net 0:0:2\"", lines[7]) << "each protocol's universe where sent";
    KeepShot(m_dir + "/phone-sync.png");
}

// A node on the network that calls itself in markup, with a control
// character, found through discovery between two namespaces of the test's
// own: the page shows the characters as they are (the control character as
// "?"), makes no element of them, and no script runs. Also the page in the
// dark colour scheme.
TEST_F(WebPageTest, AHostileNodeNameShowsAsPlainText) {
    if (!TwoHosts::Possible()) GTEST_SKIP() << "needs root, iproute2 and python3";
    if (!Shell("command -v chromedriver") || !Shell("command -v chromium")) {
        GTEST_SKIP() << "needs chromium and chromium-driver";
    }
    TwoHosts hosts("10.78.0.1/24", "10.78.0.2/24");
    ASSERT_TRUE(hosts.Ok());
    m_bus.Plug();
    // "x=1" would run if the name were ever markup: the test looks for x.
    const std::string hostileName = "<svg onload=x=1>\a";
    std::string hex;
    for (unsigned char c : hostileName) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", c);
        hex += two;
    }
    ChildProcess node({"ip", "netns", "exec", hosts.PeerNs(), "/usr/bin/python3", VELDRIN_NODE_PEER,
                       "40", "05", "unicast", m_dir + "/node.json", "10.78.0.2", "10.78.0.255"},
                      {{"NODE_SHORT_NAME_HEX", hex}}, m_dir + "/node.log");
    m_bridge.reset(new ChildProcess({"ip", "netns", "exec", hosts.BridgeNs(), VELDRIN_BRIDGE,
                                     "--address", "nodes", "--universe", "05", "--http", m_listen},
                                    {{"DISPLAY", ""},
                                     {"XDG_CONFIG_HOME", m_dir},
                                     {"XDG_RUNTIME_DIR", m_dir},
                                     {"LD_PRELOAD", "libumockdev-preload.so.0"},
                                     {"UMOCKDEV_DIR", m_bus.Directory()},
                                     {"ASAN_OPTIONS", "verify_asan_link_order=0"}},
                                    m_dir + "/bridge.log"));
    ASSERT_TRUE(WaitForLog("web page at", 10000)) << ReadFile(m_dir + "/bridge.log");
    const std::string shown = "<svg onload=x=1>? at 10.78.0.2";
    const std::string log = m_dir + "/driver.log";
    std::vector<std::string> argv = DriverOnAPhone({
        "scheme",
        "dark",
        "wait",
        shown,
        "20",
        "eval",
        "document.querySelector('.nodes li').textContent",
        "eval",
        "document.querySelectorAll('.nodes li *, svg').length",
        "eval",
        "typeof x",
        "eval",
        "getComputedStyle(document.body).backgroundColor",
        "shot",
        m_dir + "/dark.png",
    });
    // The driver runs in the bridge's namespace, where the page is.
    argv.insert(argv.begin(), {"ip", "netns", "exec", hosts.BridgeNs()});
    ChildProcess driver(argv, {}, log);
    EXPECT_EQ(0, driver.Wait(60000)) << ReadFile(log) << ReadFile(m_dir + "/bridge.log");
    m_bridge->Signal(SIGTERM);
    EXPECT_EQ(0, m_bridge->Wait(5000));
    node.Signal(SIGTERM);
    node.Wait(5000);

    const std::vector<std::string> lines = ReadLines(log);
    ASSERT_EQ(8u, lines.size()) << ReadFile(log);
    EXPECT_EQ("scheme dark", lines[1]);
    EXPECT_EQ("\"" + shown + "\"", lines[3]) << "the name, character for character";
    EXPECT_EQ("0", lines[4]) << "an element made of the name";
    EXPECT_EQ("\"undefined\"", lines[5]) << "a script of the name ran";
    // Dark: the background's red, green and blue each under 64.
    int r = 255, g = 255, b = 255;
    ASSERT_EQ(3, std::sscanf(lines[6].c_str(), "\"rgb(%d, %d, %d)", &r, &g, &b)) << lines[6];
    EXPECT_LT(std::max({r, g, b}), 64) << lines[6];
    KeepShot(m_dir + "/dark.png");
}

// The server's limits under bounded abuse on loopback (tests/web/
// http_stress.py): 1,000 connections at once, 100 clients sending a header
// byte a second, a 1 MB request line. Throughout, the engine's cadence holds;
// after each, the page answers again within a second; afterwards the bridge
// holds no more descriptors than before and about the same memory.
TEST_F(WebPageTest, LimitsHoldAndTheCadenceWithThem) {
    EmulatedInterface& device = m_bus.Plug();
    Start({"--http", m_listen});
    ASSERT_TRUE(WaitForLog("web page at", 10000)) << ReadFile(m_dir + "/bridge.log");
    // Warm: the page and its threads once, before the figures to compare.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ("200", Curl({"-o", "/dev/null", "-w", "%{http_code}", m_url + "api/status"}));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const pid_t pid = m_bridge->Pid();
    const size_t fdsBefore = OpenFds(pid);
    const long rssBefore = RssKib(pid);

    // The attacker shares the two cores with the bridge here; on a real
    // network it would be another machine, so it runs at a lower priority.
    const std::string out = m_dir + "/stress.json";
    ChildProcess stress({"nice", "-n", "10", "python3", VELDRIN_HTTP_STRESS, "127.0.0.1",
                         m_listen.substr(m_listen.find(':') + 1), out},
                        {}, m_dir + "/stress.log");
    ASSERT_EQ(0, stress.Wait(90000)) << ReadFile(m_dir + "/stress.log");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const size_t fdsAfter = OpenFds(pid);
    const long rssAfter = RssKib(pid);
    EXPECT_TRUE(m_bridge->Running());

    // The attacks' own record, read with python's json.
    auto field = [&](const std::string& expression) {
        return RunCommand(
            {"python3", "-c",
             "import json;r=json.load(open('" + out + "'));print(" + expression + ")"},
            {});
    };
    // The attacks reached the server: the connections were made, the slow
    // clients sent (those over the limit are closed by the server at once).
    EXPECT_GE(std::stoi(field("r['connections']['connected']")), 900) << ReadFile(out);
    EXPECT_GE(std::stoi(field("r['slow']['bytes_sent']")), 100) << ReadFile(out);
    std::printf("attacks: %s", ReadFile(out).c_str());
    std::printf("\n");
    const std::string longLine = field("r['long_line']['answer']");
    EXPECT_TRUE(longLine.find(" 414 ") != std::string::npos ||
                longLine.find(" 431 ") != std::string::npos || longLine == "\n")
        << longLine;
    for (const char* attack : {"connections", "slow", "long_line"}) {
        const std::string after = field(std::string("r['") + attack + "']['answered_after']");
        ASSERT_NE("None\n", after) << attack << " left the page unanswered";
        EXPECT_LT(std::stod(after), 1.0) << attack;
        std::printf("%s: the page answered again %.3f s after\n", attack, std::stod(after));
    }

    // The cadence from the first attack's start to the last one's end.
    const double began = std::stod(field("r['connections']['began']"));
    const double ended = std::stod(field("r['long_line']['ended']"));
    const auto steadyNow = std::chrono::steady_clock::now();
    const double epochNow = Now();
    auto steadyAt = [&](double epoch) {
        return steadyNow + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(epoch - epochNow));
    };
    const auto times = device.DmxExchangeTimes();
    const dxCadence cadence = MeasureCadence(times, steadyAt(began), steadyAt(ended));
    double longestGapMs = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        if (times[i] < steadyAt(began) || times[i] > steadyAt(ended)) continue;
        longestGapMs =
            std::max(longestGapMs,
                     std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    }
    const double seconds = ended - began;
    std::printf(
        "over %.1f s of attacks: %zu exchanges (%.2f a second), mean period %.4f ms, longest gap "
        "%.1f ms; descriptors %zu before, %zu after; RSS %ld KiB before, %ld KiB after\n",
        seconds, cadence.exchanges, cadence.exchanges / seconds, cadence.meanPeriodMs, longestGapMs,
        fdsBefore, fdsAfter, rssBefore, rssAfter);
    EXPECT_EQ(fdsBefore, fdsAfter);
    // The cadence and memory are held in the normal build. Under the
    // sanitizers they are only told: there every thread the server starts
    // maps its shadow memory and stack, which can stall the whole process
    // for a tick or more (a gap of 173 ms was seen once in seven runs), and
    // their quarantine keeps what was freed.
#ifndef VELDRIN_UNDER_SANITIZERS
    EXPECT_LT(std::abs(cadence.DriftPercent(25.0)), 0.1);
    EXPECT_LE(longestGapMs, 60.0);
    EXPECT_LE(rssAfter, rssBefore + 1024) << "KiB";
#endif
}

}  // namespace
