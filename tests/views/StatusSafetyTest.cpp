// The status socket on a machine with other users, and the programs that
// read it: a folder another user prepared is refused, a file at the
// socket's path is never removed, a client finds the service before its own
// folder, and a monitor ends with its terminal.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatedUsb.h"
#include "tests/support/TempDir.h"
#include "tests/support/TwoHosts.h"

namespace {

typedef std::chrono::steady_clock Clock;

// Running: there, and not a zombie waiting for a parent that is gone too.
bool Running(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

mode_t ModeOf(const std::string& path) {
    struct stat info = {};
    lstat(path.c_str(), &info);
    return info.st_mode;
}

class StatusSafetyTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path();
    }
    void TearDown() override { m_bridge.reset(); }

    std::map<std::string, std::string> Environment() const {
        std::string asan = "verify_asan_link_order=0";
        if (const char* existing = getenv("ASAN_OPTIONS")) asan += std::string(":") + existing;
        return {{"DISPLAY", ""},
                {"XDG_CONFIG_HOME", m_dir},
                {"XDG_STATE_HOME", m_dir},
                {"LD_PRELOAD", "libumockdev-preload.so.0"},
                {"UMOCKDEV_DIR", m_bus.Directory()},
                {"ASAN_OPTIONS", asan}};
    }
    void Start(const std::vector<std::string>& argv, std::map<std::string, std::string> more,
               const std::string& log) {
        std::map<std::string, std::string> environment = Environment();
        for (const auto& e : more) environment[e.first] = e.second;
        m_bridge.reset(new ChildProcess(argv, environment, log));
        ASSERT_TRUE(m_bridge->Started());
    }
    bool WaitForFile(const std::string& path, const std::string& text, int ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (ReadFile(path).find(text) == std::string::npos && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return ReadFile(path).find(text) != std::string::npos;
    }

    EmulatedUsbBus m_bus;
    TempDir m_temp{"veldrin-status-safety"};
    std::string m_dir;
    std::unique_ptr<ChildProcess> m_bridge;
};

// Another user prepares the folder the victim's bridge would use, with a
// link in it to a file of the victim's: the bridge refuses the folder and
// says why, and the file keeps its mode. Without a runtime folder at all
// there is no shared fallback to squat.
TEST_F(StatusSafetyTest, AFolderAnotherUserPreparedIsRefused) {
    if (geteuid() != 0 || system("command -v setpriv >/dev/null") != 0) {
        GTEST_SKIP() << "needs root and setpriv, to be two users";
    }
    const std::string victim = "--reuid=4242", attacker = "--reuid=4343";
    const std::string shared = m_dir + "/shared";
    ASSERT_TRUE(Shell("mkdir -m 1777 " + shared + " && chmod 755 " + m_dir));
    const std::string file = shared + "/victim.conf";
    ASSERT_TRUE(Shell("setpriv " + victim + " --regid=4242 --clear-groups sh -c 'echo x > " + file +
                      " && chmod 600 " + file + "'"));
    for (const std::string& folder :
         {shared + "/veldrin-bridge", std::string("/tmp/veldrin-bridge-4242")}) {
        ASSERT_TRUE(Shell("rm -rf " + folder + " && setpriv " + attacker +
                          " --regid=4343 --clear-groups sh -c 'mkdir -m 777 " + folder +
                          " && ln -s " + file + " " + folder + "/status'"));
    }
    const std::string bridge = VELDRIN_BRIDGE;
    const struct {
        const char* what;
        std::map<std::string, std::string> environment;
        const char* said;
    } cases[] = {
        {"XDG_RUNTIME_DIR in a shared folder",
         {{"XDG_RUNTIME_DIR", shared}},
         "not safe for the status socket: "},
        {"no runtime folder", {{"XDG_RUNTIME_DIR", ""}}, "no status socket: neither"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = m_dir + "/victim.log";
        Start(
            {"setpriv", victim, "--regid=4242", "--clear-groups", bridge, "--address", "127.0.0.1"},
            c.environment, log);
        EXPECT_TRUE(WaitForFile(log, c.said, 10000)) << ReadFile(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m_bridge->Signal(SIGTERM);
        EXPECT_EQ(0, m_bridge->Wait(5000));
        EXPECT_EQ(0100600u, ModeOf(file)) << "the victim's file changed mode";
        EXPECT_TRUE(S_ISLNK(ModeOf(shared + "/veldrin-bridge/status")));
        EXPECT_TRUE(S_ISLNK(ModeOf("/tmp/veldrin-bridge-4242/status")))
            << "the bridge used the shared fallback";
    }
    EXPECT_NE(std::string::npos, ReadFile(m_dir + "/victim.log").find("neither RUNTIME_DIRECTORY"));
    Shell("rm -rf /tmp/veldrin-bridge-4242");
}

// --status-socket given a path that holds a file (the config, by mistake):
// the file stays. A socket left by a bridge that died is replaced; on exit
// the bridge removes only the socket it made.
TEST_F(StatusSafetyTest, AFileAtTheSocketsPathIsNeverRemoved) {
    const std::string config = m_dir + "/veldrin-bridge.conf";
    std::ofstream(config) << "address=127.0.0.1\n";
    const std::string log = m_dir + "/bridge.log";
    Start({VELDRIN_BRIDGE, "--config", config, "--status-socket", config}, {}, log);
    EXPECT_TRUE(WaitForFile(log, "is there and is not a socket; it is left alone", 10000))
        << ReadFile(log);
    m_bridge->Signal(SIGTERM);
    EXPECT_EQ(0, m_bridge->Wait(5000));
    EXPECT_EQ("address=127.0.0.1\n", ReadFile(config));

    // A stale socket: bound, never listened on, left behind.
    const std::string path = m_dir + "/status";
    const int stale = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ASSERT_EQ(0, bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    close(stale);
    const std::string log2 = m_dir + "/second.log";
    Start({VELDRIN_BRIDGE, "--config", config, "--status-socket", path}, {}, log2);
    // The bridge's own socket in place of the stale one: it answers.
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    bool answers = false;
    while (!answers && Clock::now() < deadline) {
        const int client = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        answers = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        close(client);
        if (!answers) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(answers) << ReadFile(log2);
    EXPECT_TRUE(S_ISSOCK(ModeOf(path)));
    EXPECT_EQ(0660u, ModeOf(path) & 0777);
    EXPECT_EQ(std::string::npos, ReadFile(log2).find("no status socket")) << ReadFile(log2);
    // Someone puts a file there while it runs: it stays after the bridge.
    ASSERT_EQ(0, unlink(path.c_str()));
    std::ofstream(path) << "mine\n";
    m_bridge->Signal(SIGTERM);
    EXPECT_EQ(0, m_bridge->Wait(5000));
    EXPECT_EQ("mine\n", ReadFile(path));
}

// A member of group veldrin in a login session has XDG_RUNTIME_DIR set;
// --status finds the service's socket in /run/veldrin-bridge first. Here
// the service's folder is a folder of the test's, seen at /run/veldrin-bridge
// in a mount namespace of the client's own.
TEST_F(StatusSafetyTest, ClientsLookForTheServiceBeforeTheirOwnFolder) {
    if (geteuid() != 0 || system("command -v unshare >/dev/null") != 0) {
        GTEST_SKIP() << "needs root and unshare, for a mount namespace";
    }
    const std::string service = m_dir + "/service";
    ASSERT_TRUE(Shell("mkdir -m 755 " + service));
    const std::string log = m_dir + "/service.log";
    Start({VELDRIN_BRIDGE, "--address", "127.0.0.1", "--universe", "07", "--status-socket",
           service + "/status"},
          {}, log);
    ASSERT_TRUE(WaitForFile(log, "universe 0:0:7", 10000)) << ReadFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string user = m_dir + "/user";
    ASSERT_TRUE(Shell("mkdir -m 700 " + user));
    int status = -1;
    const std::string out = RunCommand(
        {"unshare", "-m", "sh", "-c",
         "mount -t tmpfs none /run && mkdir /run/veldrin-bridge && mount --bind " + service +
             " /run/veldrin-bridge && " + VELDRIN_BRIDGE +
             " --status | python3 -c \"import json,sys;print(json.load(sys.stdin)['universe'])\""},
        {{"XDG_RUNTIME_DIR", user}}, &status);
    EXPECT_EQ(0, status) << out;
    EXPECT_EQ("07\n", out);
    // Nothing anywhere: --status says where it looked.
    const std::string none =
        RunCommand({VELDRIN_BRIDGE, "--status"}, {{"XDG_RUNTIME_DIR", user}}, &status);
    EXPECT_EQ(1, status);
    EXPECT_NE(std::string::npos, none.find("/run/veldrin-bridge/status: ")) << none;
    EXPECT_NE(std::string::npos, none.find(user + "/veldrin-bridge/status: ")) << none;
    m_bridge->Signal(SIGTERM);
    EXPECT_EQ(0, m_bridge->Wait(5000));
}

// The monitor's terminal goes away (an ssh drop: the terminal's process
// killed): the monitor ends within a second, with the interface released.
TEST_F(StatusSafetyTest, TheMonitorEndsWithItsTerminal) {
    EmulatedInterface& device = m_bus.Plug();
    const std::string socket = "veldrin-gone-" + std::to_string(getpid());
    std::string command;
    std::map<std::string, std::string> environment = Environment();
    environment["XDG_RUNTIME_DIR"] = m_dir;
    environment["TERM"] = "xterm";
    for (const auto& e : environment) {
        if (!e.second.empty()) command += e.first + "='" + e.second + "' ";
    }
    command += std::string(VELDRIN_BRIDGE) + " --monitor --address 127.0.0.1";
    ASSERT_EQ(0, system(("tmux -L " + socket + " new-session -d -s m -x 80 -y 24 \"env " + command +
                         "\" >/dev/null 2>&1")
                            .c_str()));
    const std::string panePid =
        RunCommand({"tmux", "-L", socket, "list-panes", "-t", "m", "-F", "#{pane_pid}"}, {});
    const std::string serverPid =
        RunCommand({"tmux", "-L", socket, "display-message", "-p", "-t", "m", "#{pid}"}, {});
    // The pane's process, or the shell's child that runs the monitor.
    pid_t monitor = std::atoi(panePid.c_str());
    ASSERT_GT(monitor, 0) << panePid;
    for (int i = 0;
         i < 100 && ReadFile("/proc/" + std::to_string(monitor) + "/comm") != "veldrin-bridge\n";
         ++i) {
        const std::string child =
            RunCommand({"pgrep", "-P", std::to_string(std::atoi(panePid.c_str()))}, {});
        if (std::atoi(child.c_str()) > 0) monitor = std::atoi(child.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ("veldrin-bridge\n", ReadFile("/proc/" + std::to_string(monitor) + "/comm"));
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (device.DmxExchanges() < 10 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(device.DmxExchanges(), 10) << "the monitor's bridge never ran";
    kill(std::atoi(serverPid.c_str()), SIGKILL);
    const auto gone = Clock::now();
    while (Running(monitor) && Clock::now() - gone < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - gone).count();
    std::printf("the monitor ended %.2f s after its terminal\n", seconds);
    EXPECT_FALSE(Running(monitor)) << "the monitor outlived its terminal";
    EXPECT_LT(seconds, 1.0);
    const int exchanges = device.DmxExchanges();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(exchanges, device.DmxExchanges()) << "the interface is still in use";
    Shell("tmux -L " + socket + " kill-server >/dev/null 2>&1");
}

}  // namespace
