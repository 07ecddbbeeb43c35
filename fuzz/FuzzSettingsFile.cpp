// The settings file: any bytes read, then the two values saved into it and
// read back. Nothing may crash, and what is saved is what comes back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = settings_file::ToUtf8(bytes);
    std::string value;
    settings_file::ReadValue(text, "SendAddress", &value);
    settings_file::ReadValue(text, "SendUniverse", &value);

    // Values taken from the input itself, as a user or an editor might leave them.
    const std::string address = bytes.substr(0, size / 2);
    const std::string universe = bytes.substr(size / 2, 4);
    const std::string saved =
        settings_file::WithValues(text, {{"SendAddress", address}, {"SendUniverse", universe}});
    std::string back;
    if (!settings_file::ReadValue(saved, "SendAddress", &back) || back != address) abort();
    if (!settings_file::ReadValue(saved, "SendUniverse", &back) || back != universe) abort();
    // Saving again changes nothing more.
    if (settings_file::WithValues(saved, {{"SendAddress", address}, {"SendUniverse", universe}}) !=
        saved) {
        abort();
    }
    return 0;
}
