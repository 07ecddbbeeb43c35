#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "service/BridgeConfig.h"

struct dxServiceOptions;

typedef std::function<void(const std::string& line)> dxServiceLog;

// The whole headless program after the arguments were read: its settings
// (a config file, or the dialog's stored settings, then the command line),
// the USB interface, the loop until `stop`, a reload whenever `reload` is
// set (SIGHUP), and systemd told along the way. Returns the exit status.
int RunService(const dxServiceOptions& options, const std::atomic<bool>& stop,
               std::atomic<bool>* reload, const dxServiceLog& log);

// The settings of a run, and the warnings about them. False (with `error`)
// when a config file was given and cannot be read.
// With `sections`, the config's [interface] sections too; the command line
// then applies to them as well, but --address and --universe are refused.
bool ReadRunSettings(const dxServiceOptions& options, dxBridgeSettings* settings,
                     std::vector<std::string>* warnings, std::string* error,
                     std::vector<dxInterfaceSection>* sections = nullptr);
