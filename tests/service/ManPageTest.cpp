// The man page keeps up with the program: every long option that --help
// gives and every key the config reader takes, from the reader's own list,
// is in veldrin-bridge(1), as are its exit statuses.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "service/BridgeConfig.h"
#include "service/ServiceOptions.h"

namespace {

// The page's text with roff's escapes for a minus and for fonts taken out.
std::string ManPageText() {
    std::ifstream in(VELDRIN_BRIDGE_MAN_PAGE);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string text = std::regex_replace(bytes.str(), std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

TEST(ManPageTest, NamesEveryOptionAndEveryKey) {
    const std::string page = ManPageText();
    ASSERT_FALSE(page.empty()) << VELDRIN_BRIDGE_MAN_PAGE;

    const std::string usage = ServiceUsage("veldrin-bridge");
    std::set<std::string> options;
    const std::regex option(R"(--[a-z][a-z-]*[a-z])");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
         it != std::sregex_iterator(); ++it) {
        options.insert(it->str());
    }
    ASSERT_GT(options.size(), 10u) << usage;
    for (const std::string& o : options) {
        EXPECT_NE(std::string::npos, page.find(o)) << o << " is in --help, not in the man page";
    }
    for (const std::string& key : BridgeConfigKeys()) {
        EXPECT_NE(std::string::npos, page.find(key + "=")) << key << "= is not in the man page";
    }
    for (const char* status : {".SH EXIT STATUS", "\n.B 0\n", "\n.B 1\n", "\n.B 2\n"}) {
        EXPECT_NE(std::string::npos, page.find(status)) << status;
    }
}

}  // namespace
