// Differential: the same bytes read as the settings files by the toolkit's
// own reader (wxFileConfig 3.2) and by ours must give the same two values.
// The input is the user's file, or (first byte odd) the global file and the
// user's file, split where the second byte says.
//
// Left out, where we differ on purpose: files that are not valid UTF-8
// after their byte-order mark (the toolkit then reads the whole file as
// Latin-1), UTF-16 or UTF-32 files with units that are no character, and a
// byte-order mark in either file when both have text (the toolkit decodes
// the second file as it decoded the first, and takes its mark for a
// character).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <wx/fileconf.h>
#include <wx/init.h>
#include <wx/log.h>

#include "settings/SettingsFile.h"
#include "settings/UniverseTextUtf8.h"
#include "settings/linux/SettingsFiles.h"

namespace {

// The run's own folder. A plain array, so that its name outlives every
// static object for the exit handler.
char g_folder[] = "/tmp/veldrin-parity-fuzz.XXXXXX";

// libFuzzer ends the process with exit(): the folder goes with it.
void RemoveFolder() {
    for (const char* name : {"/user.conf", "/global.conf"}) {
        unlink((std::string(g_folder) + name).c_str());
    }
    rmdir(g_folder);
}

std::string Folder() {
    static const bool made = [] {
        if (mkdtemp(g_folder) == nullptr) return false;
        std::atexit(RemoveFolder);
        return true;
    }();
    return made ? std::string(g_folder) : std::string("/tmp");
}

bool HasByteOrderMark(const std::string& bytes) {
    return bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0 ||
           bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ||
           bytes.compare(0, 4, std::string("\0\0\xFE\xFF", 4)) == 0;
}

// Where the two readers are meant to agree.
bool Comparable(const std::string& bytes) {
    const std::string text = settings_file::ToUtf8(bytes);
    if (!IsUtf8(text) || text.find("\xEF\xBF\xBD") != std::string::npos) return false;
    const bool utf16 = bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0;
    const bool utf32 = bytes.compare(0, 4, std::string("\xFF\xFE\0\0", 4)) == 0 ||
                       bytes.compare(0, 4, std::string("\0\0\xFE\xFF", 4)) == 0;
    if (utf32) return bytes.size() % 4 == 0;
    if (utf16) return bytes.size() % 2 == 0;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static wxInitializer toolkit;
    wxLogNull quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string global, user = input;
    if (size >= 2 && (data[0] & 1)) {
        const size_t split = 2 + data[1] % (size - 1);
        global = input.substr(2, split - 2);
        user = input.substr(split);
    }
    if (!Comparable(global) || !Comparable(user)) return 0;
    if (!global.empty() && (HasByteOrderMark(global) || HasByteOrderMark(user))) return 0;

    const std::string userPath = Folder() + "/user.conf", globalPath = Folder() + "/global.conf";
    std::ofstream(userPath, std::ios::binary | std::ios::trunc) << user;
    std::ofstream(globalPath, std::ios::binary | std::ios::trunc) << global;

    wxFileConfig toolkitReader("", "", userPath, globalPath,
                               wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
    toolkitReader.SetExpandEnvVars(false);
    for (const char* key : {"SendAddress", "SendUniverse"}) {
        wxString theirs;
        const bool theyFound = toolkitReader.Read(key, &theirs);
        const wxScopedCharBuffer theirUtf8 = theirs.utf8_str();
        std::string ours;
        const bool weFound = ReadSettingsValue(userPath, globalPath, key, &ours);
        if (theyFound != weFound) abort();
        if (weFound && std::string(theirUtf8.data(), theirUtf8.length()) != ours) abort();
    }
    return 0;
}
