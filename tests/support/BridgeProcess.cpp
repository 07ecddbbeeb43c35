/*
 * Builds the command line and environment that put a bridge inside one host's namespace, and asks
 * a running bridge for its status from the same namespace and runtime folder.
 */
#include "tests/support/BridgeProcess.h"

#include <stdlib.h>

#include "tests/support/TwoHosts.h"

std::unique_ptr<ChildProcess> StartBridgeOn(const BridgeHost& host, const std::string& program,
                                            const std::vector<std::string>& arguments,
                                            const std::string& logPath) {
    std::vector<std::string> argv = {"ip", "netns", "exec", host.ns, program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Shell("mkdir -p " + host.folder);
    // The preloaded umockdev library comes before the ASan runtime, which would otherwise refuse
    // to start. Options already set are appended, so they are kept.
    std::string asan = "verify_asan_link_order=0";
    if (const char* existing = getenv("ASAN_OPTIONS")) asan += std::string(":") + existing;
    return std::unique_ptr<ChildProcess>(
        new ChildProcess(argv,
                         {{"DISPLAY", ""},
                          {"XDG_CONFIG_HOME", host.folder},
                          {"XDG_RUNTIME_DIR", host.folder},
                          {"XDG_STATE_HOME", host.folder},
                          {"LD_PRELOAD", "libumockdev-preload.so.0"},
                          {"UMOCKDEV_DIR", host.usbDir},
                          {"ASAN_OPTIONS", asan}},
                         logPath));
}

std::string BridgeStatusOn(const BridgeHost& host, const std::string& program) {
    return RunCommand({"ip", "netns", "exec", host.ns, program, "--status"},
                      {{"XDG_RUNTIME_DIR", host.folder}});
}
