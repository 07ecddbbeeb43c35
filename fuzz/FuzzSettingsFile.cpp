// The settings file: any bytes read, then the two values saved into it and
// read back, as a save and the next load do. Nothing may crash, what is
// saved is what comes back, and saving again changes nothing more.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/SettingsFile.h"

namespace {

// What the next load reads from the bytes a save wrote.
bool Load(const std::string& bytes, const std::string& key, std::string* value) {
    return settings_file::ReadValue(settings_file::ToUtf8(bytes), key, value);
}

std::string Save(const std::string& bytes, const std::string& address,
                 const std::string& universe) {
    return settings_file::WithValues(settings_file::ToUtf8(bytes),
                                     {{"SendAddress", address}, {"SendUniverse", universe}});
}

// A NUL ends a line for every reader of these files, so no value holds one.
std::string WithoutNul(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string value;
    Load(bytes, "SendAddress", &value);
    Load(bytes, "SendUniverse", &value);

    // Values taken from the input itself, as a user or an editor might leave them.
    const std::string address = WithoutNul(bytes.substr(0, size / 2));
    const std::string universe = WithoutNul(bytes.substr(size / 2, 4));
    const std::string saved = Save(bytes, address, universe);
    std::string back;
    if (!Load(saved, "SendAddress", &back) || back != address) abort();
    if (!Load(saved, "SendUniverse", &back) || back != universe) abort();
    if (Save(saved, address, universe) != saved) abort();
    return 0;
}
