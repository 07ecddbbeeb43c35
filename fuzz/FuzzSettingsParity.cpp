// Differential: the same bytes read as the settings files by the toolkit's
// own reader (wxFileConfig 3.2) and by ours must give the same two values.
// The input is the user's file, or (first byte odd) the global file and the
// user's file, split where the second byte says. A file that is not UTF-8
// is Latin-1 to both: the toolkit takes the whole file so, we each value
// that is not UTF-8 by itself.
//
// Or (second bit of the first byte) a round trip: two values from the
// input, saved by us (over a user file of ours, beside a global file or
// none), must read back from the toolkit as they were.
//
// Left out, where we differ on purpose: a Latin-1 file with a character of
// several bytes written as UTF-8 in it (the toolkit reads the whole file as
// Latin-1, we read a value that is UTF-8 as UTF-8), UTF-16 or UTF-32 files with units that are no
// character, and a byte-order mark in either file when both have text (the
// toolkit decodes the second file as it decoded the first, and takes its
// mark for a character); a Latin-1 file only beside an empty one, for the
// same reason.

#include <unistd.h>

#include <algorithm>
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

bool IsLatin1File(const std::string& bytes) {
    return !HasByteOrderMark(bytes) && !IsUtf8(bytes);
}

// Whether a character of several bytes stands anywhere in the bytes as
// UTF-8 writes it: in a Latin-1 file, a value holding one reads as UTF-8 to
// us (each value by itself) and as Latin-1 to the toolkit (the whole file).
bool HasUtf8Character(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) < 0xC0) continue;
        for (size_t length = 2; length <= 4 && i + length <= bytes.size(); ++length) {
            if (IsUtf8(bytes.substr(i, length))) return true;
        }
    }
    return false;
}

// Where the two readers are meant to agree.
bool Comparable(const std::string& bytes) {
    if (IsLatin1File(bytes)) return !HasUtf8Character(bytes);
    const std::string text = settings_file::ToUtf8(bytes);
    if (!IsUtf8(text) || text.find("\xEF\xBF\xBD") != std::string::npos) return false;
    const bool utf16 = bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0;
    const bool utf32 = bytes.compare(0, 4, std::string("\xFF\xFE\0\0", 4)) == 0 ||
                       bytes.compare(0, 4, std::string("\0\0\xFE\xFF", 4)) == 0;
    if (utf32) return bytes.size() % 4 == 0;
    if (utf16) return bytes.size() % 2 == 0;
    return true;
}

std::string ToolkitValue(const std::string& userPath, const std::string& globalPath,
                         const char* key, bool* found) {
    wxFileConfig toolkitReader("", "", userPath, globalPath,
                               wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
    toolkitReader.SetExpandEnvVars(false);
    wxString theirs;
    *found = toolkitReader.Read(key, &theirs);
    const wxScopedCharBuffer utf8 = theirs.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// Two values saved by us read back from the toolkit as they were.
void RoundTrip(const std::string& input, bool withGlobal) {
    const size_t split = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % input.size();
    const std::string address = input.substr(input.empty() ? 0 : 1, split);
    const std::string universe = input.substr(std::min(input.size(), split + 1));
    for (const std::string& v : {address, universe}) {
        // The toolkit ends a line at NUL, CR and LF whatever the escapes.
        if (!IsUtf8(v) || v.find('\0') != std::string::npos) return;
    }
    const std::string userPath = Folder() + "/user.conf", globalPath = Folder() + "/global.conf";
    std::ofstream(globalPath, std::ios::binary | std::ios::trunc)
        << (withGlobal ? "SendAddress=from the global file\nSendUniverse=0G\n" : "");
    unlink(userPath.c_str());
    if (!WriteSettingsValues(userPath, {{"SendAddress", address}, {"SendUniverse", universe}})) {
        return;
    }
    // And once more over the file just written, as the dialog saves again.
    if (!WriteSettingsValues(userPath, {{"SendAddress", address}, {"SendUniverse", universe}})) {
        return;
    }
    const std::pair<const char*, const std::string*> keys[] = {{"SendAddress", &address},
                                                               {"SendUniverse", &universe}};
    for (const auto& k : keys) {
        bool found = false;
        const std::string theirs = ToolkitValue(userPath, globalPath, k.first, &found);
        if (!found || theirs != *k.second) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static wxInitializer toolkit;
    wxLogNull quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (size >= 1 && (data[0] & 2)) {
        RoundTrip(input.substr(1), (data[0] & 4) != 0);
        return 0;
    }
    std::string global, user = input;
    if (size >= 2 && (data[0] & 1)) {
        const size_t split = 2 + data[1] % (size - 1);
        global = input.substr(2, split - 2);
        user = input.substr(split);
    }
    if (!Comparable(global) || !Comparable(user)) return 0;
    if (!global.empty() && (HasByteOrderMark(global) || HasByteOrderMark(user))) return 0;
    if (!global.empty() && !user.empty() && (IsLatin1File(global) || IsLatin1File(user))) return 0;

    const std::string userPath = Folder() + "/user.conf", globalPath = Folder() + "/global.conf";
    std::ofstream(userPath, std::ios::binary | std::ios::trunc) << user;
    std::ofstream(globalPath, std::ios::binary | std::ios::trunc) << global;

    for (const char* key : {"SendAddress", "SendUniverse"}) {
        bool theyFound = false;
        const std::string theirs = ToolkitValue(userPath, globalPath, key, &theyFound);
        std::string ours;
        const bool weFound = ReadSettingsValue(userPath, globalPath, key, &ours);
        if (theyFound != weFound) abort();
        if (weFound && theirs != StoredTextAsUtf8(ours)) abort();
    }
    return 0;
}
