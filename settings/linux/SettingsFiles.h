#pragma once

#include <string>
#include <utility>
#include <vector>

// The settings files on Linux: the user's own file, read and written, and a
// machine-wide file of the same name, only read. Paths are passed in so that
// tests can use files of their own.

// The user's file: $XDG_CONFIG_HOME/VeldrinInterface.conf, or ~/.config/...
std::string UserSettingsPath();
// The machine-wide file: /etc/VeldrinInterface.conf.
std::string GlobalSettingsPath();

// The value of `key` (UTF-8) from the user's file, else from the global one
// (unless the global one marks it immutable: "!Key=").
bool ReadSettingsValue(const std::string& userPath, const std::string& globalPath,
                       const std::string& key, std::string* value);

// Sets the values in the user's file, keeping every other line of it, and
// replaces the file as a whole (a new file renamed over the old one), so a
// failed write never leaves half a file. Creates the folder when missing.
// False when it could not be written.
bool WriteSettingsValues(const std::string& userPath,
                         const std::vector<std::pair<std::string, std::string>>& values);
