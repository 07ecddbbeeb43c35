#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// Starts a program with some environment variables changed, and waits for it
// with a time limit. A child still running on destruction is killed.
class ChildProcess {
  public:
    // With `outputPath` the child's standard output and error go to that file.
    ChildProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& environment,
                 const std::string& outputPath = "");
    // With `outputFd` (a pipe's end, say) as the child's standard output;
    // its standard error goes to `errorPath`.
    ChildProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& environment, int outputFd,
                 const std::string& errorPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The exit status (0-255), or -1 when it did not end within `timeoutMs`
    // or ended by a signal.
    int Wait(int timeoutMs);
    bool Running();
    void Signal(int signal);
    // On destruction, a child still running gets `signal` first and up to
    // 10 s to end (a daemon that must stop its own children: runuser with
    // olad), then SIGKILL. By default it gets SIGKILL at once.
    void StopWith(int signal) { m_stopSignal = signal; }

  private:
    pid_t m_pid;
    bool m_exited;
    int m_status;
    int m_stopSignal;
};

// Runs a command line to its end and returns its standard output; used for
// the X tools (xdotool) in GUI tests.
std::string RunCommand(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& environment,
                       int* status = nullptr);

// xdotool helpers on a given display.
std::string FindWindow(const std::string& display, const std::string& title, int timeoutMs);
bool SendKey(const std::string& display, const std::string& window, const std::string& key);
bool ClickAt(const std::string& display, const std::string& window, int x, int y);
