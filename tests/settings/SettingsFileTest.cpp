// The settings files on Linux: a table of files as users and administrators
// leave them, what loads from them, and what a save leaves behind.

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "settings/SettingsFile.h"
#include "settings/linux/SettingsFiles.h"
#include "tests/support/TempDir.h"

namespace {

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

class SettingsFileTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path();
        m_user = m_dir + "/user/VeldrinInterface.conf";
        m_global = m_dir + "/VeldrinInterface.conf";
    }

    std::string Load(const std::string& key) {
        std::string value = "(none)";
        ReadSettingsValue(m_user, m_global, key, &value);
        return value;
    }
    bool Save(const std::string& address, const std::string& universe) {
        return WriteSettingsValues(m_user, {{"SendAddress", address}, {"SendUniverse", universe}});
    }

    TempDir m_temp{"veldrin-settings"};
    std::string m_dir, m_user, m_global;
};

TEST_F(SettingsFileTest, FilesAsTheyAreFoundLoadAndSaveSoundly) {
    const struct {
        const char* name;
        std::string global;  // empty: no global file
        std::string user;    // empty: no user file
        const char* loadedAddress;
        const char* loadedUniverse;
        const char* kept;  // a line of the user's file that a save must keep, or null
    } cases[] = {
        {"global-only values", "SendAddress=10.0.0.255\nSendUniverse=0A\n", "", "10.0.0.255", "0A",
         nullptr},
        {"bad bytes on another line", "",
         "Other=\xF4\xA1\xA1\xA1\nSendAddress=10.1.1.1\nSendUniverse=05\n", "10.1.1.1", "05",
         "Other=\xF4\xA1\xA1\xA1"},
        {"dollar signs", "", "SendAddress=a$HOME\nSendUniverse=$X\n", "a$HOME", "$X", nullptr},
        {"escaped backslash before a dollar", "", "SendAddress=a\\\\$HOME\n", "a\\$HOME", "(none)",
         nullptr},
        {"UTF-16 with a byte-order mark", "",
         Utf16Le("SendAddress=10.2.2.2\r\nSendUniverse=3C\r\n"), "10.2.2.2", "3C", nullptr},
        {"UTF-8 with a byte-order mark", "", "\xEF\xBB\xBFSendAddress=10.3.3.3\n", "10.3.3.3",
         "(none)", nullptr},
        {"immutable marks", "", "!SendAddress=10.4.4.4\n!SendUniverse=44\n", "10.4.4.4", "44",
         nullptr},
        {"an empty key", "", "=x\nSendAddress=10.5.5.5\n", "10.5.5.5", "(none)", "=x"},
        {"groups and comments", "", "; note\nSendUniverse=12\n[Other]\nSendAddress=9.9.9.9\n",
         "(none)", "12", "[Other]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(m_user.c_str());
        std::remove(m_global.c_str());
        ASSERT_EQ(0, system(("mkdir -p " + m_dir + "/user").c_str()));
        if (!c.global.empty()) WriteAll(m_global, c.global);
        if (!c.user.empty()) WriteAll(m_user, c.user);

        EXPECT_EQ(c.loadedAddress, Load("SendAddress"));
        EXPECT_EQ(c.loadedUniverse, Load("SendUniverse"));

        // A save writes both values to the user's file, and they win from
        // then on, whatever the global file says later.
        ASSERT_TRUE(Save("192.168.7.255", "7F"));
        if (!c.global.empty()) WriteAll(m_global, "SendAddress=1.1.1.1\nSendUniverse=11\n");
        EXPECT_EQ("192.168.7.255", Load("SendAddress"));
        EXPECT_EQ("7F", Load("SendUniverse"));
        const std::string saved = ReadFile(m_user);
        if (c.kept != nullptr) {
            EXPECT_NE(std::string::npos, saved.find(c.kept)) << saved;
        }

        // A second save over the first changes the values in place.
        ASSERT_TRUE(Save("a$HOME \\$", "00"));
        EXPECT_EQ("a$HOME \\$", Load("SendAddress"));
        EXPECT_EQ("00", Load("SendUniverse"));
        EXPECT_EQ(saved.size() - std::string("192.168.7.255\n7F").size() +
                      std::string("a$HOME \\\\$\n00").size(),
                  ReadFile(m_user).size())
            << "lines were added or lost:\n"
            << ReadFile(m_user);
    }
}

TEST_F(SettingsFileTest, AnUnwritablePlaceFailsWithoutTouchingAnything) {
    m_user = "/proc/veldrin-no-such-place/VeldrinInterface.conf";
    EXPECT_FALSE(Save("1.2.3.4", "AB"));
    EXPECT_EQ("(none)", Load("SendAddress"));
}

mode_t ModeOf(const std::string& path) {
    struct stat info = {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

TEST_F(SettingsFileTest, ASaveKeepsTheFilesModeAndANewFileFollowsTheUmask) {
    ASSERT_TRUE(Save("1.2.3.4", "01"));
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(0666 & ~mask, ModeOf(m_user));
    ASSERT_EQ(0, chmod(m_user.c_str(), 0600));
    ASSERT_TRUE(Save("5.6.7.8", "02"));
    EXPECT_EQ(0600u, ModeOf(m_user));
    ASSERT_EQ(0, chmod(m_user.c_str(), 0640));
    ASSERT_TRUE(Save("5.6.7.9", "03"));
    EXPECT_EQ(0640u, ModeOf(m_user));
    // Nothing is left beside it.
    EXPECT_EQ(std::vector<std::string>{"VeldrinInterface.conf"}, FilesIn(m_dir + "/user"));
}

// Two programs saving at the same moment, many times over: each save is
// whole (the file always reads as one of them), none fails on the other's
// temporary file, and none is left behind.
TEST_F(SettingsFileTest, ProgramsSavingAtOnceNeverShareATemporaryFile) {
    ASSERT_TRUE(Save("0.0.0.0", "00"));
    std::vector<pid_t> savers;
    for (int who = 1; who <= 2; ++who) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string address = std::to_string(who) + ".0.0." + std::to_string(who);
            bool ok = true;
            for (int i = 0; i < 300; ++i) ok = Save(address, "0" + std::to_string(who)) && ok;
            _exit(ok ? 0 : 1);
        }
        savers.push_back(pid);
    }
    for (pid_t pid : savers) {
        int status = -1;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
    }
    const std::string address = Load("SendAddress");
    EXPECT_TRUE(address == "1.0.0.1" || address == "2.0.0.2") << address;
    EXPECT_EQ(std::vector<std::string>{"VeldrinInterface.conf"}, FilesIn(m_dir + "/user"));
}

// Saving never changes the process's umask, not even for a moment: other
// threads (the dialog's engine, the toolkit's) make files meanwhile. A
// watcher reads the umask, as the kernel tells it, while saves go on.
TEST_F(SettingsFileTest, SavingLeavesTheUmaskAloneForOtherThreads) {
    const mode_t mask = umask(022);
    std::atomic<bool> done{false};
    std::atomic<int> changed{0}, looked{0};
    std::thread watcher([&] {
        while (!done) {
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);) {
                if (line.compare(0, 6, "Umask:") != 0) continue;
                ++looked;
                if (std::strtoul(line.c_str() + 6, nullptr, 8) != 022) ++changed;
            }
        }
    });
    for (int i = 0; i < 400; ++i) {
        std::remove(m_user.c_str());  // a new file: its mode comes from the umask
        ASSERT_TRUE(Save("10.0.0." + std::to_string(i % 250), "05"));
    }
    done = true;
    watcher.join();
    umask(mask);
    EXPECT_GT(looked, 0);
    EXPECT_EQ(0, changed) << "the umask changed while saving";
    struct stat info = {};
    ASSERT_EQ(0, stat(m_user.c_str(), &info));
    EXPECT_EQ(0644u, info.st_mode & 0777);
}

TEST(SettingsFileValueTest, EveryValueComesBackAsItWasSaved) {
    const std::string values[] = {
        "",        "plain",      " leading",    "trailing ",        "\ttab",
        "a\"b",    "\"quoted\"", "back\\slash", "new\nline",        "cr\r",
        "a$HOME",  "\\$",        "\xC3\xA9",    "\xF4\xA1\xA1\xA1", "x=y",
        "[group]", ";comment",   "\\"};
    for (const std::string& v : values) {
        const std::string text = settings_file::WithValues("", {{"K", v}});
        std::string back = "(none)";
        ASSERT_TRUE(settings_file::ReadValue(text, "K", &back)) << text;
        EXPECT_EQ(v, back) << "stored as: " << text;
    }
}

}  // namespace
