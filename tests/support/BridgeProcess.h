#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

// The headless bridge as a test runs it on a host of a segment: in the
// host's network namespace, with folders of its own (so a CID of its own and
// a status socket of its own), the emulated interfaces of one umockdev bed,
// no X server, and the sanitizers' options passed on.
struct BridgeHost {
    std::string ns;      // the host's namespace
    std::string folder;  // its own folders, made if need be
    std::string usbDir;  // its umockdev bed's UMOCKDEV_DIR
};

// Starts `program` with `arguments`, its output to `logPath`.
std::unique_ptr<ChildProcess> StartBridgeOn(const BridgeHost& host, const std::string& program,
                                            const std::vector<std::string>& arguments,
                                            const std::string& logPath);
// That bridge's --status, as JSON.
std::string BridgeStatusOn(const BridgeHost& host, const std::string& program);
