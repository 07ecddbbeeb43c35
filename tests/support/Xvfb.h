#pragma once

#include <string>

#include <sys/types.h>

// A private X server for GUI tests. Xvfb picks a free display number itself
// (-displayfd), so parallel runs never collide. Stopped on destruction.
class Xvfb {
  public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool IsRunning() const { return m_pid > 0; }
    const std::string& Display() const { return m_display; }  // ":N"

  private:
    pid_t m_pid;
    std::string m_display;
};
