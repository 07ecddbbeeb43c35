#include "settings/linux/SettingsFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "settings/SettingsFile.h"

namespace {

const char kFileName[] = "VeldrinInterface.conf";

bool ReadFile(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    *bytes = text.str();
    return true;
}

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
}

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
std::string UserConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    return HomeDir() + "/.config";
}

std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p, the new folders private to the user.
bool MakeFolders(const std::string& folder) {
    struct stat info;
    if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    const std::string parent = Folder(folder);
    if (parent != folder && !MakeFolders(parent)) return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The process's umask, read without changing it: umask() can only be read
// by setting it, and other threads (the dialog's engine, the toolkit's)
// would make their files with whatever it was set to meanwhile.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        }
    }
    return 022;  // a kernel that does not tell (before 4.7): the usual one
}

// The mode a file we replace keeps; a new file gets what the umask allows.
mode_t ModeFor(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

bool SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    return close(fd) == 0 && synced;
}

}  // namespace

std::string UserSettingsPath() {
    return UserConfigDir() + "/" + kFileName;
}

std::string GlobalSettingsPath() {
    return std::string("/etc/") + kFileName;
}

bool ReadSettingsValue(const std::string& userPath, const std::string& globalPath,
                       const std::string& key, std::string* value) {
    std::string user, global;
    ReadFile(userPath, &user);
    ReadFile(globalPath, &global);
    return settings_file::ReadValue(settings_file::ToUtf8(global), settings_file::ToUtf8(user), key,
                                    value);
}

// The new text goes to a file of a unique name in the same folder (two
// programs saving at once never share one), reaches the disk, and only then
// takes the old file's place; the folder is synced last, so that after a
// power cut the file is either the old one or the new one, never empty.
bool WriteSettingsValues(const std::string& userPath,
                         const std::vector<std::pair<std::string, std::string>>& values) {
    const std::string folder = Folder(userPath);
    if (!MakeFolders(folder)) return false;
    std::string old;
    ReadFile(userPath, &old);
    const std::string text = settings_file::WithValues(settings_file::ToUtf8(old), values);

    std::string temporary = folder + "/." + kFileName + ".XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return false;
    bool written = WriteAll(fd, text) && fchmod(fd, ModeFor(userPath)) == 0 && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), userPath.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return SyncFolder(folder);
}
