/*
 * Counts the sockets in the kernel's UDP table that hold a given port and whose inode is not one
 * of this process's own. On Linux the one-argument form reads the table, gathers the process's
 * inodes from its descriptor links and passes both texts to the parser, which touches nothing but
 * its arguments. Elsewhere the answer is -1.
 */
#include "net/PortNeighbours.h"

#include <set>
#include <sstream>

#ifdef __linux__
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#endif

int OtherSocketsOnUdpPort(uint16_t port, const std::string& procNetUdp,
                          const std::string& ownInodes) {
    std::set<std::string> own;
    std::istringstream inodes(ownInodes);
    for (std::string inode; std::getline(inodes, inode);) own.insert(inode);
    std::istringstream table(procNetUdp);
    std::string line;
    std::getline(table, line);  // the heading
    int others = 0;
    // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when
    //  retrnsmt   uid  timeout inode ..."
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // A row must have all ten fields up to the inode. A shorter one is skipped, as without an
        // inode it would pass for a foreign socket.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode)) {
            continue;
        }
        const size_t colon = local.find(':');
        if (colon == std::string::npos) continue;
        unsigned long localPort = 0;
        try {
            // "0100007F:1936" gives 0x1936, which is 6454. Text without hex digits makes stoul
            // throw, and the row is skipped.
            localPort = std::stoul(local.substr(colon + 1), nullptr, 16);
        } catch (...) {
            continue;
        }
        if (localPort == port && own.count(inode) == 0) ++others;
    }
    return others;
}

#ifdef __linux__
namespace {

// This program's socket inodes, from the links in /proc/self/fd
// ("socket:[12345]").
std::string OwnSocketInodes() {
    std::string inodes;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return inodes;
    while (dirent* entry = readdir(dir)) {
        char target[64] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
        // "." and ".." are directories, not links, so readlink fails on them and they drop out
        // here.
        if (n <= 0) continue;
        const std::string link(target, static_cast<size_t>(n));
        if (link.compare(0, 8, "socket:[") != 0 || link.back() != ']') continue;
        // "socket:[12345]" has 14 characters: 8 before the number and 1 after it leave 5.
        inodes += link.substr(8, link.size() - 9) + "\n";
    }
    closedir(dir);
    return inodes;
}

}  // namespace

int OtherSocketsOnUdpPort(uint16_t port) {
    std::ifstream file("/proc/net/udp");
    // -1 says that the table could not be read, as distinct from 0 for no other socket.
    if (!file) return -1;
    std::stringstream table;
    table << file.rdbuf();
    return OtherSocketsOnUdpPort(port, table.str(), OwnSocketInodes());
}
#else
int OtherSocketsOnUdpPort(uint16_t) {
    return -1;
}
#endif
