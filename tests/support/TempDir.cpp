/*
 * Gives tests a folder that lives as long as its object, and small helpers for the files in it.
 * Failures are not thrown: they show as an empty path or empty text.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + ".XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) m_path = buffer.data();
}

TempDir::~TempDir() {
    if (m_path.empty()) return;
    const std::string remove = "rm -rf '" + m_path + "'";
    if (system(remove.c_str()) != 0) {
        // Left behind in /tmp: nothing a test can do about it now.
    }
}

std::string ReadFile(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(path));
    // A newline at the very end adds no empty line, and a last line without one is still returned.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

void KeepShot(const std::string& path) {
    const char* folder = getenv("VELDRIN_TEST_SHOTS");
    if (folder == nullptr) return;
    // For a path without a slash, npos + 1 wraps to 0 and the whole path is the name.
    const std::string copy = std::string(folder) + "/" + path.substr(path.rfind('/') + 1);
    const std::string command = "cp '" + path + "' '" + copy + "'";
    if (system(command.c_str()) == 0) std::printf("screenshot: %s\n", copy.c_str());
}
