/*
 * Runs a real olad inside a given network namespace and drives it through OLA's command-line tools
 * and its web port. The constructor writes one configuration file per plugin, starts the daemon
 * and polls until its device list names both protocols. That list is kept, and Patch later looks
 * up device numbers in it instead of asking again. Levels are read over HTTP from inside the
 * namespace, because the daemon's loopback can be reached only there.
 */
#include "tests/support/OladPeer.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/TempDir.h"
#include "tests/support/TwoHosts.h"

// Looks for the daemon and for the user it will run as; root and the ip tool are not tested here.
bool OladPeer::Possible() {
    return Shell("command -v olad") && Shell("id olad");
}

OladPeer::OladPeer(const std::string& ns, const std::string& address, const std::string& folder)
    : m_ns(ns), m_folder(folder) {
    // Leaving early keeps m_olad null and m_ok false, so the destructor has nothing to stop.
    if (!Shell("mkdir -p " + folder)) return;
    // Each of these gets a file that turns it off, to keep its devices out of the list that Patch
    // searches.
    const char* others[] = {
        "dummy",   "espnet",           "ftdidmx", "gpio",     "karate",   "kinet",   "milinst",
        "opendmx", "openpixelcontrol", "osc",     "pathport", "renard",   "sandnet", "shownet",
        "spi",     "stageprofi",       "uartdmx", "usbdmx",   "usbserial"};
    for (const char* plugin : others)
        std::ofstream(folder + "/ola-" + plugin + ".conf") << "enabled = false\n";
    std::ofstream(folder + "/ola-e131.conf") << "enabled = true\nip = " << address << "\n";
    std::ofstream(folder + "/ola-artnet.conf")
        << "enabled = true\nip = " << address
        << "\nnet = 0\nsubnet = 0\nshort_name = olad node\n"
           "always_broadcast = false\nuse_limited_broadcast = false\nuse_loopback = false\n";
    // olad runs as its own user: it must reach the folder through the
    // test's own (made for root alone).
    const std::string parent = folder.substr(0, folder.rfind('/'));
    // The ownership change comes after the files are written, so that it covers them too. The
    // parent gets only the execute bit, which lets olad pass through it without listing it.
    if (!Shell("chown -R olad " + folder) || !Shell("chmod o+x " + parent)) return;
    m_olad.reset(new ChildProcess({"ip", "netns", "exec", ns, "runuser", "-u", "olad", "--", "olad",
                                   "-c", folder, "--no-register-with-dns-sd"},
                                  {}, folder + "/olad.log"));
    m_olad->StopWith(SIGTERM);  // runuser passes it on; SIGKILL would orphan olad
    // Which device is which plugin's, from olad itself.
    for (int i = 0; i < 50; ++i) {
        // Up to 50 tries with 200 ms between them, so about ten seconds plus the commands' own
        // time. Both names must appear in the same output, since that text is what Patch relies
        // on.
        m_devices = RunCommand({"ip", "netns", "exec", ns, "ola_dev_info"}, {});
        if (m_devices.find("E1.31") != std::string::npos &&
            m_devices.find("Art") != std::string::npos) {
            m_ok = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

OladPeer::~OladPeer() {
    if (m_olad == nullptr) return;
    m_olad->Signal(SIGTERM);
    m_olad->Wait(10000);
}

bool OladPeer::Patch(const std::string& plugin, int port, int universe) {
    // Finds the first mention of the plugin, then steps back to the nearest "Device " before it.
    // In "Device 2: Art-Net" the number starts 7 characters on, and atoi stops at the colon,
    // giving 2.
    const size_t at = m_devices.rfind("Device ", m_devices.find(plugin));
    if (at == std::string::npos) return false;
    const std::string device = std::to_string(std::atoi(m_devices.c_str() + at + 7));
    return Shell("ip netns exec " + m_ns + " ola_patch -d " + device + " -p " +
                 std::to_string(port) + " -i -u " + std::to_string(universe));
}

int OladPeer::Level(int universe, int slot) const {
    // The Python code keeps to single quotes because the shell gets it inside double quotes. A
    // slot past the end of the array prints -1, and no output at all is turned into -1 below.
    const std::string fetch =
        "ip netns exec " + m_ns +
        " /usr/bin/python3 -c \"import json,urllib.request;"
        "d=json.load(urllib.request.urlopen('http://127.0.0.1:9090/get_dmx?u=" +
        std::to_string(universe) + "'))['dmx'];print(d[" + std::to_string(slot) + "] if len(d)>" +
        std::to_string(slot) + " else -1)\"";
    const std::string text = RunCommand({"sh", "-c", fetch}, {});
    return text.empty() ? -1 : std::atoi(text.c_str());
}

int OladPeer::WaitForLevel(int universe, int slot, int level, double seconds) const {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    // The first reading comes before the clock is looked at, so even a wait of 0 seconds gives a
    // real level.
    int seen = Level(universe, slot);
    while (seen != level && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen = Level(universe, slot);
    }
    return seen;
}

std::string OladPeer::Log() const {
    return ReadFile(m_folder + "/olad.log");
}
