#pragma once

#include <functional>
#include <string>

#include <wx/string.h>

#include "dmx/DmxFrame.h"

// The two remembered settings live in the platform's store under the
// application name "VeldrinInterface" and the application's vendor name: the
// user's own store, with a machine-wide one as a read-only fallback. Each load
// or save opens the store and closes it at once. A store that cannot be read
// or written fails silently: the defaults stay, nothing is shown.

// The vendor part of the store's name. Whoever starts the toolkit gives it to
// the application object before the first load.
const char kSettingsVendor[] = "Norvane lighting";

// Replaces `address` and `universe` with the stored values where they exist.
// A stored universe that gives no value (text beginning with "--") is ignored.
// Stored text comes back exactly as it was saved: nothing in it is expanded.
void LoadStoredSettings(wxString* address, UniverseCode* universe);

// Writes both values to the user's own store, whatever the machine-wide one
// holds: the address as held, the universe as two hex digits.
void SaveStoredSettings(const wxString& address, UniverseCode universe);

// A value of the user's store that is made once and kept: the stored one
// when `isGood` accepts it, else `make()`, which is stored at once.
std::string StoredOrNewValue(const wxString& key,
                             const std::function<bool(const std::string&)>& isGood,
                             const std::function<std::string()>& make);

// The platform's half (see linux/ and windows/).
// One stored value: the user's, else the machine-wide one; false when neither has it.
bool ReadStoredValue(const wxString& key, wxString* value);
// Both values into the user's own store.
void WriteStoredValues(const wxString& address, const wxString& universe);
// One value into the user's own store.
void WriteStoredValue(const wxString& key, const wxString& value);
