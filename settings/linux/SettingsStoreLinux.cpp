
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <wx/filename.h>
#include <wx/log.h>

#include "settings/SettingsFile.h"
#include "settings/SettingsStore.h"
#include "settings/linux/SettingsFiles.h"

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

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
std::string UserConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    return std::string(wxFileName::GetHomeDir().utf8_str()) + "/.config";
}

std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Stored text is UTF-8; text that is not is taken byte by byte as Latin-1,
// so no value is ever lost on the way in.
wxString FromStoredText(const std::string& text) {
    const wxString utf8 = wxString::FromUTF8(text.data(), text.size());
    if (!utf8.empty() || text.empty()) return utf8;
    return wxString::From8BitData(text.data(), text.size());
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
    for (const std::string& path : {userPath, globalPath}) {
        std::string bytes;
        if (ReadFile(path, &bytes) &&
            settings_file::ReadValue(settings_file::ToUtf8(bytes), key, value)) {
            return true;
        }
    }
    return false;
}

bool WriteSettingsValues(const std::string& userPath,
                         const std::vector<std::pair<std::string, std::string>>& values) {
    wxLogNull quiet;  // a folder that cannot be made must not raise the toolkit's error box
    const wxString folder = wxString::FromUTF8(Folder(userPath).c_str());
    if (!wxFileName::DirExists(folder) && !wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL)) {
        return false;
    }
    std::string old;
    ReadFile(userPath, &old);
    const std::string text = settings_file::WithValues(settings_file::ToUtf8(old), values);

    const std::string temporary = userPath + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), userPath.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool ReadStoredValue(const wxString& key, wxString* value) {
    std::string text;
    if (!ReadSettingsValue(UserSettingsPath(), GlobalSettingsPath(), std::string(key.utf8_str()),
                           &text)) {
        return false;
    }
    *value = FromStoredText(text);
    return true;
}

void WriteStoredValues(const wxString& address, const wxString& universe) {
    WriteSettingsValues(UserSettingsPath(), {{"SendAddress", std::string(address.utf8_str())},
                                             {"SendUniverse", std::string(universe.utf8_str())}});
}
