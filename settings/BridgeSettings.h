#pragma once

#include <string>

#include "dmx/DmxFrame.h"

// The dialog's stored settings as the headless bridge reads them: UTF-8
// text, no GUI toolkit on Linux (the settings files); on Windows the
// registry, through the toolkit's store.
//
// Replaces `address` and `universe` with the stored values where they
// exist, by the same rules as LoadStoredSettings (SettingsStore.h).
void LoadStoredSettingsUtf8(std::string* address, UniverseCode* universe);
