#pragma once

#include <string>
#include <vector>

// A folder of the test's own under /tmp, removed with everything in it when
// this goes.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when no folder could be made.
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

// The whole of a file, byte for byte: what a test wrote or a program logged
// there. Empty when it cannot be read.
std::string ReadFile(const std::string& path);
// The file's lines, without their ends.
std::vector<std::string> ReadLines(const std::string& path);

// Copies a screenshot into VELDRIN_TEST_SHOTS, when that is set, to be looked
// at after the test's folder is gone, and says where.
void KeepShot(const std::string& path);
