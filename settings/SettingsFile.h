#pragma once

#include <string>
#include <utility>
#include <vector>

// The settings file, read and written line by line in the layout of the
// toolkit's configuration files ("Key=value" lines, "[Group]" headers,
// comments starting with ';' or '#', values escaped with backslashes and
// quoted when they start or end with a space), but without the toolkit's
// file class: every line we do not own is kept byte for byte, whatever bytes
// it holds, and a stored value comes back exactly as it was saved.
//
// Texts here are UTF-8, except for lines we only pass through.
namespace settings_file {

// The file's bytes as UTF-8: a UTF-16 file (with its byte-order mark) is
// converted, a UTF-8 byte-order mark is dropped, anything else is left as it is.
std::string ToUtf8(const std::string& bytes);

// The value of `key` among the entries before the first group header, with
// its escapes undone; false when the file has no such entry. An entry marked
// immutable ("!Key=") counts as an ordinary one, and a line without a key
// ("=x") belongs to no key.
bool ReadValue(const std::string& text, const std::string& key, std::string* value);

// The text with each (key, value) set among the entries before the first group
// header: an existing line for the key is replaced where it stands (every
// further one is dropped, so the value read back is the one written), and a
// missing key is added after the last of those entries. Other lines stay as
// they are.
std::string WithValues(const std::string& text,
                       const std::vector<std::pair<std::string, std::string>>& values);

// A value as a line stores it, and back.
std::string EscapeValue(const std::string& value);
std::string UnescapeValue(const std::string& stored);

}  // namespace settings_file
