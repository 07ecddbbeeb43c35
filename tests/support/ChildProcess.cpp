/*
 * Starts programs with fork and exec, either in the background as a ChildProcess or to completion
 * through RunCommand, which returns their standard output. A ChildProcess learns of its child's
 * exit in Running(), which Wait, Signal and the destructor all consult first. The window helpers
 * at the end repeat xdotool commands through RunCommand until one succeeds or time runs out.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Called in the child after the fork, so the parent's environment does not change. An empty value
// unsets the variable.
void ApplyEnvironment(const std::map<std::string, std::string>& environment) {
    for (const auto& entry : environment) {
        if (entry.second.empty()) {
            unsetenv(entry.first.c_str());
        } else {
            setenv(entry.first.c_str(), entry.second.c_str(), 1);
        }
    }
}

[[noreturn]] void Exec(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test program; 127 is the shell's code for a command not found.
    _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& environment,
                           const std::string& outputPath)
    : ChildProcess(argv, environment, -1, outputPath) {}

// Output to `outputFd`, or with -1 to `errorPath` too; errors to `errorPath`
// (nowhere new when it is empty).
ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& environment, int outputFd,
                           const std::string& errorPath)
    : m_pid(fork()), m_exited(false), m_status(-1), m_stopSignal(SIGKILL) {
    // The parent leaves here, also when fork failed and m_pid is -1, which Running() reports as
    // not running. The child never returns from this constructor: it ends in Exec or _exit.
    if (m_pid != 0) return;
    if (!errorPath.empty()) {
        const int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (error < 0) _exit(126);
        // Without an outputFd both streams share one open file and its offset, so they do not
        // overwrite each other.
        dup2(outputFd >= 0 ? outputFd : error, STDOUT_FILENO);
        dup2(error, STDERR_FILENO);
    } else if (outputFd >= 0) {
        dup2(outputFd, STDOUT_FILENO);
    }
    ApplyEnvironment(environment);
    Exec(argv);
}

ChildProcess::~ChildProcess() {
    if (!Running()) return;
    if (m_stopSignal != SIGKILL) {
        kill(m_pid, m_stopSignal);
        // Wait also returns -1 for a child ended by a signal, so Running() decides whether the
        // stop signal worked within the ten seconds.
        if (Wait(10000) != -1 || !Running()) return;
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
}

bool ChildProcess::Running() {
    if (m_pid <= 0 || m_exited) return false;
    int status = 0;
    // A successful waitpid reaps the child, after which its pid may be reused. The result is
    // therefore kept, and later calls return before reaching this.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exited = true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return !m_exited;
}

void ChildProcess::Signal(int signal) {
    if (Running()) kill(m_pid, signal);
}

// Gives the exit code, or -1 on timeout, after a failed fork or when a signal ended the child;
// Running() tells a timeout from the others.
int ChildProcess::Wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_exited ? m_status : -1;
}

std::string RunCommand(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& environment, int* status) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        ApplyEnvironment(environment);
        Exec(argv);
    }
    // While the parent holds a write end, the read loop below would never see the end of the
    // output.
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) out.append(buffer, n);
    close(fds[0]);
    int st = 0;
    // Waiting comes after the reading: a child with more output than the pipe holds would block on
    // its write and never exit.
    waitpid(pid, &st, 0);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

namespace {

// xdotool runs without the umockdev preload that the test's own environment may carry.
std::map<std::string, std::string> XEnvironment(const std::string& display) {
    return {{"DISPLAY", display}, {"LD_PRELOAD", ""}, {"UMOCKDEV_DIR", ""}};
}

}  // namespace

// The title becomes part of a regular expression, so special characters in it act as patterns. The
// first match is returned, or an empty string on timeout; at least one search is made even with a
// timeout of 0.
std::string FindWindow(const std::string& display, const std::string& title, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        std::string out =
            RunCommand({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"},
                       XEnvironment(display));
        const size_t end = out.find('\n');
        if (end != std::string::npos && end > 0) return out.substr(0, end);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return "";
}

// A window just found may not be viewable yet, and xdotool then fails to
// focus it; on a busy machine that can take a while, so retry for some seconds.
namespace {

bool RunXdotoolUntilItSucceeds(const std::string& display, const std::vector<std::string>& argv) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        int status = 0;
        RunCommand(argv, XEnvironment(display), &status);
        if (status == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace

// Focus and key go in one xdotool command, so the key is sent after the focus has arrived, and a
// retry repeats both.
bool SendKey(const std::string& display, const std::string& window, const std::string& key) {
    return RunXdotoolUntilItSucceeds(
        display, {"xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers", key});
}

// The position is relative to the window's top left corner, and button 1 is the left one.
bool ClickAt(const std::string& display, const std::string& window, int x, int y) {
    return RunXdotoolUntilItSucceeds(display, {"xdotool", "mousemove", "--window", window, "--sync",
                                               std::to_string(x), std::to_string(y), "click", "1"});
}
