// The Host header of a request to the web page, and the http-host= list:
// no input crashes either, a list that reads holds only names that read back
// the same, and a Host that names a listed name (any case) is answered.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "views/web/HostCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t newline = text.find('\n');
    const std::string host = text.substr(0, newline);
    const std::string list = newline == std::string::npos ? "" : text.substr(newline + 1);
    std::vector<std::string> names;
    const bool listed = ParseHostNames(list, &names);
    HostNamesThisBridge(host, names);
    if (!listed) return 0;
    for (const std::string& name : names) {
        std::vector<std::string> again;
        if (!ParseHostNames(name, &again) || again.size() != 1 || again[0] != name) abort();
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!HostNamesThisBridge(upper + ":8454", names)) abort();
    }
    return 0;
}
