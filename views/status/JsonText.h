#pragma once

#include <string>

// `text` as a JSON string, quoted and escaped. JSON wants valid UTF-8: a
// byte that is not part of a well-formed sequence comes out as U+FFFD.
std::string Json(const std::string& text);

// The same text with each such byte replaced by U+FFFD.
std::string ValidUtf8(const std::string& text);
