// Whether a route leads to an address, read from the system's table: a
// default route leads everywhere, a network route to its network, and a
// route that is down nowhere.

#include <gtest/gtest.h>

#include "net/Routes.h"

namespace {

const char kHeading[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(RoutesTest, ARouteLeadsToTheAddressesOfItsNetwork) {
    const std::string lan = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const std::string defaultRoute = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const std::string multicast = "lo\t000000E0\t00000000\t0001\t0\t0\t0\t000000F0\t0\t0\t0\n";
    const std::string lanDown = "eth0\t000200C0\t00000000\t0000\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const uint32_t group = 0xEFFF0006;  // 239.255.0.6
    const uint32_t onLan = 0xC0000207;  // 192.0.2.7
    const struct {
        const char* what;
        std::string table;
        uint32_t address;
        bool route;
    } cases[] = {
        {"no routes", "", group, false},
        {"a static address alone: the group", lan, group, false},
        {"a static address alone: its network", lan, onLan, true},
        {"a default route", lan + defaultRoute, group, true},
        {"multicast routed", lan + multicast, group, true},
        {"a route that is down", lanDown, onLan, false},
        {"a line that is not a route", "junk\n" + lan, onLan, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.route, HasRouteTo(c.address, kHeading + c.table));
    }
}

}  // namespace
