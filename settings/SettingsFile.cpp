#include "settings/SettingsFile.h"

#include <cstdint>

namespace settings_file {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s) {
    size_t begin = 0, end = s.size();
    while (begin < end && IsSpace(s[begin])) ++begin;
    while (end > begin && (IsSpace(s[end - 1]) || s[end - 1] == '\r')) --end;
    return s.substr(begin, end - begin);
}

void AppendUtf8(uint32_t codePoint, std::string* out) {
    if (codePoint < 0x80) {
        *out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        *out += static_cast<char>(0xC0 | (codePoint >> 6));
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *out += static_cast<char>(0xE0 | (codePoint >> 12));
        *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (codePoint >> 18));
        *out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// UTF-16 code units to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(const std::string& bytes, bool bigEndian) {
    std::string out;
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) {
        const uint8_t a = static_cast<uint8_t>(bytes[2 * i]);
        const uint8_t b = static_cast<uint8_t>(bytes[2 * i + 1]);
        return static_cast<uint32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    for (size_t i = 1; i < units; ++i) {  // unit 0 is the byte-order mark
        uint32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            const uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        AppendUtf8(c, &out);
    }
    return out;
}

bool StartsWith(const std::string& s, const char* prefix, size_t length) {
    return s.size() >= length && s.compare(0, length, prefix, length) == 0;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool IsGroupHeader(const std::string& trimmed) {
    return !trimmed.empty() && trimmed[0] == '[';
}

bool IsComment(const std::string& trimmed) {
    return trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#';
}

// The key of an entry line, without the immutable mark; false for lines that
// are not entries or have no key.
bool EntryKey(const std::string& trimmed, std::string* key, size_t* equals) {
    if (IsComment(trimmed) || IsGroupHeader(trimmed)) return false;
    const size_t at = trimmed.find('=');
    if (at == std::string::npos) return false;
    std::string name = Trim(trimmed.substr(0, at));
    if (!name.empty() && name[0] == '!') name = Trim(name.substr(1));
    if (name.empty()) return false;
    *key = name;
    *equals = at;
    return true;
}

}  // namespace

std::string ToUtf8(const std::string& bytes) {
    if (StartsWith(bytes, "\xFF\xFE", 2)) return Utf16ToUtf8(bytes, false);
    if (StartsWith(bytes, "\xFE\xFF", 2)) return Utf16ToUtf8(bytes, true);
    if (StartsWith(bytes, "\xEF\xBB\xBF", 3)) return bytes.substr(3);
    return bytes;
}

bool ReadValue(const std::string& text, const std::string& key, std::string* value) {
    bool found = false;
    for (const std::string& line : SplitLines(text)) {
        const std::string trimmed = Trim(line);
        if (IsGroupHeader(trimmed)) break;
        std::string name;
        size_t equals = 0;
        if (!EntryKey(trimmed, &name, &equals) || name != key) continue;
        // The first entry counts, as when the toolkit reads the file.
        if (!found) *value = UnescapeValue(Trim(trimmed.substr(equals + 1)));
        found = true;
    }
    return found;
}

std::string WithValues(const std::string& text,
                       const std::vector<std::pair<std::string, std::string>>& values) {
    const std::vector<std::string> lines = SplitLines(text);
    std::vector<std::string> out;
    std::vector<bool> written(values.size(), false);
    size_t insertAt = 0;  // after the last root entry, or at the top
    bool inRoot = true;
    for (const std::string& line : lines) {
        const std::string trimmed = Trim(line);
        if (IsGroupHeader(trimmed)) inRoot = false;
        std::string name;
        size_t equals = 0;
        if (inRoot && EntryKey(trimmed, &name, &equals)) {
            bool ours = false;
            for (size_t i = 0; i < values.size(); ++i) {
                if (values[i].first != name) continue;
                ours = true;
                if (!written[i]) out.push_back(name + "=" + EscapeValue(values[i].second));
                written[i] = true;
            }
            if (!ours) out.push_back(line);
            insertAt = out.size();
            continue;
        }
        out.push_back(line);
    }
    std::vector<std::string> added;
    for (size_t i = 0; i < values.size(); ++i) {
        if (!written[i]) added.push_back(values[i].first + "=" + EscapeValue(values[i].second));
    }
    out.insert(out.begin() + static_cast<long>(insertAt), added.begin(), added.end());

    std::string result;
    for (const std::string& line : out) result += line + "\n";
    return result;
}

std::string EscapeValue(const std::string& value) {
    if (value.empty()) return value;
    const bool quote = IsSpace(value.front()) || IsSpace(value.back()) || value.front() == '"';
    std::string out = quote ? "\"" : "";
    for (char c : value) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += quote ? "\\\"" : "\"";
                break;
            default:
                out += c;
        }
    }
    if (quote) out += '"';
    return out;
}

std::string UnescapeValue(const std::string& stored) {
    std::string out;
    size_t i = 0, end = stored.size();
    const bool quoted = !stored.empty() && stored[0] == '"';
    if (quoted) {
        i = 1;
        if (end > 1 && stored[end - 1] == '"') --end;
    }
    for (; i < end; ++i) {
        if (stored[i] != '\\') {
            out += stored[i];
            continue;
        }
        if (++i == end) break;  // a trailing backslash is dropped
        switch (stored[i]) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                out += stored[i];  // "\\", "\"" and any other escaped character
        }
    }
    return out;
}

}  // namespace settings_file
