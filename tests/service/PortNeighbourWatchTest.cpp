// Another program on a port a backup listens on: told once when it comes,
// once when it goes, only for the ports the backups listen on; and the
// count read from the system's table leaves out this program's sockets.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "net/PortNeighbours.h"
#include "net/UdpSocket.h"
#include "service/PortNeighbourWatch.h"
#include "tests/support/ChildProcess.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// One watch lives through all the steps, because what Check returns depends on what earlier calls
// saw. The steps therefore only make sense in this order, and one put in the middle changes what
// the later ones must expect.
TEST(PortNeighbourWatchTest, TellsOnceWhenANeighbourComesAndOnceWhenItGoes) {
    std::map<uint16_t, int> others;
    dxPortNeighbourWatch watch([&others](uint16_t port) { return others[port]; });
    const struct {
        const char* what;
        // The counts are what the callback answers for 6454 and 5568: 0 is nobody else, -1 is a
        // count that could not be had. The two flags tell Check which of the ports a backup
        // listens on.
        int artnetOthers, sacnOthers;
        bool artnet, sacn;
        std::vector<std::string> starts;  // each line's beginning
    } steps[] = {
        {"alone", 0, 0, true, true, {}},
        {"a receiver on 6454",
         1,
         0,
         true,
         true,
         {"warning: another program on this machine listens on UDP port 6454 (Art-Net)"}},
        {"still there: not told again", 1, 0, true, true, {}},
        {"one on 5568 too",
         2,
         1,
         true,
         true,
         {"warning: another program on this machine listens on UDP port 5568 (sACN)"}},
        {"6454's neighbour gone",
         0,
         1,
         true,
         true,
         {"the other program on UDP port 6454 has gone"}},
        {"no longer a backup of sACN", 0, 1, true, false, {}},
        {"unknown here", -1, -1, true, true, {}},
        {"a backup of sACN again",
         0,
         1,
         true,
         true,
         {"warning: another program on this machine listens on UDP port 5568 (sACN)"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        others[6454] = step.artnetOthers;
        others[5568] = step.sacnOthers;
        // Only a change between none and some is told: 6454 going from 1 to 2 gives no line, while
        // 5568 going from 0 to 1 in the same call gives one. Turning sACN off with its neighbour
        // still there is silent, and so is -1. The last step then warns about 5568 anew.
        const std::vector<std::string> lines = watch.Check(step.artnet, step.sacn);
        // Fatal on purpose, since the loop below indexes step.starts by the number of lines
        // returned.
        ASSERT_EQ(step.starts.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(0u, lines[i].find(step.starts[i])) << lines[i];
        }
    }
}

TEST(PortNeighbourWatchTest, TheSystemsTableLessThisProgramsOwnSockets) {
    // Ports stand in hex after the local address: 1936 is 6454 and 15C0 is 5568. The inodes are
    // 111, 222 and 333. The heading and the garbage row must be passed over without being counted.
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode ref pointer drops\n"
        "  1: 00000000:1936 00000000:0000 07 00000000:00000000 00:00000000 00000000  0  0 111 2 "
        "0 0\n"
        "  2: 0100007F:1936 00000000:0000 07 00000000:00000000 00:00000000 00000000  0  0 222 2 "
        "0 0\n"
        "  3: 00000000:15C0 00000000:0000 07 00000000:00000000 00:00000000 00000000  0  0 333 2 "
        "0 0\n"
        "  garbage\n";
    EXPECT_EQ(2, OtherSocketsOnUdpPort(6454, table, ""));
    // The third argument lists this program's own socket inodes, one to a line. With 111 taken
    // out, only 222 is left on 6454.
    EXPECT_EQ(1, OtherSocketsOnUdpPort(6454, table, "111\n"));
    EXPECT_EQ(0, OtherSocketsOnUdpPort(6454, table, "111\n222\n"));
    // Inode 111 sits on the other port, so leaving it out does not lower the count for 5568.
    EXPECT_EQ(1, OtherSocketsOnUdpPort(5568, table, "111\n"));
    EXPECT_EQ(0, OtherSocketsOnUdpPort(6455, table, ""));
}

#ifdef __linux__
TEST(PortNeighbourWatchTest, AnotherProgramOnThePortIsCountedAndThisOneIsNot) {
    // Port 0 lets the system pick a free port, so the test does not depend on 6454 or 5568 being
    // unused on the machine.
    dxUdpOptions options = dxUdpOptions::Listening(0);
    dxSystemUdpSocket own(options);
    ASSERT_TRUE(own.IsOpen());
    // The port the system gave: read back through a second bind of it.
    sockaddr_in a = {};
    socklen_t size = sizeof(a);
    ASSERT_EQ(0, getsockname(own.Handle(), reinterpret_cast<sockaddr*>(&a), &size));
    const uint16_t port = ntohs(a.sin_port);
    EXPECT_EQ(0, OtherSocketsOnUdpPort(port)) << "this program's own socket";

    // The child sets SO_REUSEADDR to bind a port that is already taken, which Linux allows only if
    // the first socket has it set as well. Its 30 s sleep keeps the socket open beyond the 10 s
    // wait below.
    ChildProcess other({"python3", "-c",
                        "import socket,time\n"
                        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                        "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                        "s.bind(('0.0.0.0'," +
                            std::to_string(port) +
                            "))\n"
                            "time.sleep(30)\n"},
                       {});
    // Python needs a moment to start and bind, so the count is polled. Running out of time only
    // ends the loop; the check after it decides.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (OtherSocketsOnUdpPort(port) != 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(1, OtherSocketsOnUdpPort(port));
}
#endif

}  // namespace
