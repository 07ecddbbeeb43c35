// Every config block the README and the man page show, and the packaged
// config, as a reader pastes it: --check-config finds it good.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

// The ```ini blocks of a Markdown file.
std::vector<std::string> IniBlocks(const std::string& markdown) {
    std::vector<std::string> blocks;
    std::istringstream in(markdown);
    std::string line, block;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside && line == "```ini") {
            inside = true;
            block.clear();
        } else if (inside && line == "```") {
            inside = false;
            blocks.push_back(block);
        } else if (inside) {
            block += line + "\n";
        }
    }
    return blocks;
}

// The man page's example files: the lines between ".nf" and ".fi" that
// follow a line naming a config file, with roff's escapes undone.
std::vector<std::string> ManPageBlocks(const std::string& page) {
    std::vector<std::string> blocks;
    std::istringstream in(page);
    std::string line, block;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line == ".nf") {
            inside = true;
            block.clear();
        } else if (inside && line == ".fi") {
            inside = false;
            if (block.find('=') != std::string::npos) blocks.push_back(block);
        } else if (inside && line.compare(0, 1, ".") != 0) {
            std::string text;
            for (size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
                    text += '-';
                    ++i;
                } else {
                    text += line[i];
                }
            }
            block += text + "\n";
        }
    }
    return blocks;
}

TEST(DocsConfigTest, EveryConfigBlockPassesCheckConfig) {
    TempDir temp("veldrin-docs");
    ASSERT_FALSE(temp.Path().empty());
    std::vector<std::pair<std::string, std::string>> blocks;
    for (const std::string& b : IniBlocks(ReadFile(VELDRIN_SOURCE_DIR "/README.md"))) {
        blocks.push_back({"README.md", b});
    }
    for (const std::string& b :
         ManPageBlocks(ReadFile(VELDRIN_SOURCE_DIR "/packaging/linux/veldrin-bridge.1"))) {
        blocks.push_back({"veldrin-bridge.1", b});
    }
    ASSERT_GE(blocks.size(), 3u) << "the README's blocks were found";
    blocks.push_back({"the packaged config",
                      ReadFile(VELDRIN_SOURCE_DIR "/packaging/linux/veldrin-bridge.conf")});
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(blocks[i].first + ", block " + std::to_string(i) + ":\n" + blocks[i].second);
        const std::string path = temp.Path() + "/block" + std::to_string(i) + ".conf";
        std::ofstream(path) << blocks[i].second;
        int status = -1;
        const std::string out = RunCommand({VELDRIN_BRIDGE, "--check-config", path},
                                           {{"XDG_CONFIG_HOME", temp.Path()}}, &status);
        EXPECT_EQ(0, status) << out;
        // No warning but that the example's interfaces are not plugged in here.
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("warning") == std::string::npos) continue;
            EXPECT_NE(std::string::npos, line.find("matches no interface present")) << out;
        }
    }
}

// A comment after a value is no comment: the value is refused, and the
// message says where comments go.
TEST(DocsConfigTest, ACommentAfterAValueSaysWhereCommentsGo) {
    TempDir temp("veldrin-docs");
    const std::string path = temp.Path() + "/comment.conf";
    std::ofstream(path) << "protocol=sacn\nsync-universe=7000      # E1.31 synchronization\n";
    int status = -1;
    const std::string out = RunCommand({VELDRIN_BRIDGE, "--check-config", path}, {}, &status);
    EXPECT_EQ(2, status) << out;
    EXPECT_NE(std::string::npos,
              out.find("sync-universe is 1 to 63999 or off, not '7000      # E1.31 "
                       "synchronization' (a comment goes on a line of its own, starting with # "
                       "or ;)"))
        << out;
}

}  // namespace
