#pragma once

#include <string>
#include <utility>
#include <vector>

// The settings file, read as the toolkit's configuration class (wxFileConfig
// 3.2) read the files that users have, and written without it: every line we
// do not own is kept, whatever bytes it holds, and a stored value comes back
// exactly as it was saved.
//
// The reading rules, as that class has them:
//  - lines end at "\n", "\r\n" or a lone "\r"; a NUL ends the line;
//  - leading blanks (space, tab, vertical tab, form feed) are skipped;
//    ';' and '#' start comments;
//  - "[Group]" starts a group; "[/]" (and any path that comes back to the
//    top) returns to the entries that count here, the top-level ones;
//  - "Key = value": the key ends at '=', with backslash escapes, and its
//    trailing blanks dropped; keys are compared without regard to case; the
//    value starts after the blanks that follow '=' and keeps trailing blanks;
//  - a later entry for a key replaces an earlier one, except that an entry
//    marked immutable ("!Key=") keeps its value against the user's file (so
//    an administrator's "!" line in the global file locks a value);
//  - a value starting with '"' is quoted: its unescaped quotes are dropped;
//    escapes are \n \r \t \\ \" and any other escaped character is dropped
//    along with its backslash.
//
// Where that class is plainly wrong, ours differs: the file is decoded by
// one decoder for both files (UTF-8, or UTF-16 or UTF-32 with a byte-order
// mark), and a bad byte elsewhere in the file does not change how a value
// reads (the toolkit then takes the whole file as Latin-1).
//
// Texts here are UTF-8, except for lines we only pass through.
namespace settings_file {

// The file's bytes as UTF-8: a UTF-16 or UTF-32 file (with its byte-order
// mark) is converted, a UTF-8 byte-order mark is dropped, anything else is
// left as it is.
std::string ToUtf8(const std::string& bytes);

// The value of top-level `key` in the user's file `text` alone; false when
// it has none.
bool ReadValue(const std::string& text, const std::string& key, std::string* value);
// The same for the global file and the user's file read together, as the
// toolkit reads them: the user's wins, but for an immutable global entry.
bool ReadValue(const std::string& globalText, const std::string& userText, const std::string& key,
               std::string* value);

// The user's file with each (key, value) set at the top level: the first
// line that the reading rules give to the key is replaced where it stands,
// every further one is dropped (so the value read back is the one written),
// and a missing key is added after the last top-level entry. Other lines
// stay as they are; every line ends with "\n".
std::string WithValues(const std::string& text,
                       const std::vector<std::pair<std::string, std::string>>& values);

// A value as a line stores it, and back.
std::string EscapeValue(const std::string& value);
std::string UnescapeValue(const std::string& stored);

}  // namespace settings_file
