#pragma once

#include <wx/confbase.h>
#include <wx/string.h>

#include "bridge/DmxPort.h"

// The two remembered settings live in the toolkit's configuration store under
// the application name "VeldrinInterface" and the application's vendor name.
// Each load or save opens its own store and closes it at once. A store that
// cannot be read or written fails silently: the defaults stay, nothing is shown.

// The vendor part of the store's name. Whoever starts the toolkit gives it to
// the application object before the first load.
const char kSettingsVendor[] = "Norvane lighting";

// Creates the platform's store object; the caller deletes it.
wxConfigBase* OpenSettingsStore();

// Replaces `address` and `universe` with the stored values where they exist.
// A stored universe that gives no value (text beginning with "--") is ignored.
void LoadStoredSettings(wxString* address, UniverseCode* universe);

// Writes both values: the address as held, the universe as two hex digits.
void SaveStoredSettings(const wxString& address, UniverseCode universe);
