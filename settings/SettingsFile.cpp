#include "settings/SettingsFile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "settings/UniverseTextUtf8.h"

namespace settings_file {

namespace {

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

// UTF-32 code units to UTF-8; what is not a character becomes U+FFFD.
std::string Utf32ToUtf8(const std::string& bytes, bool bigEndian) {
    std::string out;
    for (size_t i = 4; i + 4 <= bytes.size(); i += 4) {  // the first unit is the byte-order mark
        uint32_t c = 0;
        for (int k = 0; k < 4; ++k) {
            const uint8_t b = static_cast<uint8_t>(bytes[i + (bigEndian ? k : 3 - k)]);
            c = (c << 8) | b;
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        AppendUtf8(c, &out);
    }
    return out;
}

bool StartsWith(const std::string& s, const char* prefix, size_t length) {
    return s.size() >= length && s.compare(0, length, prefix, length) == 0;
}

bool LooksLikeByteOrderMark(const std::string& bytes) {
    return StartsWith(bytes, "\xFF\xFE", 2) || StartsWith(bytes, "\xFE\xFF", 2) ||
           StartsWith(bytes, "\xEF\xBB\xBF", 3) || StartsWith(bytes, "\x00\x00\xFE\xFF", 4);
}

// What the toolkit counts as a blank (isspace in the C locale).
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Lines end at "\n", "\r\n" or a lone "\r"; a last line without an end
// counts when it is not empty.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// An entry or group name with its escapes undone: a backslash keeps the
// character after it; a trailing one is dropped.
std::string UnescapeName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && ++i == name.size()) break;
        out += name[i];
    }
    return out;
}

std::string TrimBlanksAtEnd(const std::string& s) {
    size_t end = s.size();
    while (end > 0 && IsBlank(s[end - 1])) --end;
    return s.substr(0, end);
}

// Whether a group header's path leads back to the top level: the toolkit
// splits it at '/', skips empty parts and ".", and goes up at "..". (After
// "." it forgets to start the next part afresh, and so do we.)
bool PathIsTop(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (size_t i = 0;; ++i) {
        if (i == path.size() || path[i] == '/') {
            if (current == ".") {
                // ignored, and not cleared
            } else if (current == "..") {
                if (!parts.empty()) parts.pop_back();
                current.clear();
            } else if (!current.empty()) {
                parts.push_back(current);
                current.clear();
            }
            if (i == path.size()) break;
        } else {
            current += path[i];
        }
    }
    return parts.empty();
}

// One line as the toolkit's reader sees it.
struct Line {
    enum class Kind { Other, Group, Entry };
    Kind kind = Kind::Other;
    bool top = false;  // a group header that leads back to the top level
    std::string key;   // an entry's key as it is looked up (with any '!')
    std::string value;
};

// Characters of a line that the reader reads as a C string: '\0' past the end.
class LineReader {
  public:
    explicit LineReader(const std::string& line) : m_line(line.substr(0, line.find('\0'))) {}

    Line Read() {
        Line line;
        size_t p = 0;
        while (IsBlank(At(p))) ++p;
        if (At(p) == '\0' || At(p) == ';' || At(p) == '#') return line;
        return At(p) == '[' ? ReadGroup(p) : ReadEntry(p);
    }

  private:
    char At(size_t i) const { return i < m_line.size() ? m_line[i] : '\0'; }

    Line ReadGroup(size_t start) {
        Line line;
        size_t p = start;
        while (At(++p) != ']') {
            if (At(p) == '\\') ++p;  // the next character is escaped, even a ']'
            if (At(p) == '\n' || At(p) == '\0') break;
        }
        if (At(p) != ']') return line;  // no end: the line is skipped
        line.kind = Line::Kind::Group;
        line.top = PathIsTop("/" + UnescapeName(m_line.substr(start + 1, p - start - 1)));
        return line;
    }

    Line ReadEntry(size_t start) {
        Line line;
        size_t p = start;
        while (At(p) != '\0' && At(p) != '=') {
            if (At(p) == '\\' && At(++p) == '\0') break;
            ++p;
        }
        const std::string key = UnescapeName(TrimBlanksAtEnd(m_line.substr(start, p - start)));
        while (IsBlank(At(p))) ++p;
        if (At(p) != '=') return line;  // "'=' expected": the line is skipped
        ++p;
        while (IsBlank(At(p))) ++p;
        line.kind = Line::Kind::Entry;
        line.key = key;
        line.value = UnescapeValue(p < m_line.size() ? m_line.substr(p) : std::string());
        return line;
    }

    std::string m_line;
};

// Keys are compared without regard to case (ASCII letters).
int CompareKeys(const std::string& a, const std::string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x - y;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The top-level entries as the toolkit keeps them: an array sorted by key,
// searched by halves, an entry whose key begins with '!' stored without it
// and immutable. Kept as it does, so that even odd files (a key both with
// and without '!') read the same.
class TopEntries {
  public:
    void Apply(const Line& line, bool userFile) {
        Entry* entry = Find(line.key);
        if (entry == nullptr) {
            entry = &Add(line.key);
        } else if (userFile && entry->immutable) {
            return;  // an administrator's lock
        }
        entry->value = line.value;
    }

    bool Read(const std::string& key, std::string* value) const {
        const Entry* entry = const_cast<TopEntries*>(this)->Find(key);
        if (entry == nullptr) return false;
        *value = entry->value;
        return true;
    }

  private:
    struct Entry {
        std::string name;
        bool immutable = false;
        std::string value;
    };

    Entry* Find(const std::string& key) {
        size_t lo = 0, hi = m_entries.size();
        while (lo < hi) {
            const size_t i = (lo + hi) / 2;
            const int order = CompareKeys(m_entries[i].name, key);
            if (order > 0) {
                hi = i;
            } else if (order < 0) {
                lo = i + 1;
            } else {
                return &m_entries[i];
            }
        }
        return nullptr;
    }

    Entry& Add(const std::string& key) {
        Entry entry;
        entry.immutable = !key.empty() && key[0] == '!';
        entry.name = entry.immutable ? key.substr(1) : key;
        auto at = std::lower_bound(
            m_entries.begin(), m_entries.end(), entry,
            [](const Entry& a, const Entry& b) { return CompareKeys(a.name, b.name) < 0; });
        return *m_entries.insert(at, entry);
    }

    std::vector<Entry> m_entries;
};

void ReadTopEntries(const std::string& text, bool userFile, TopEntries* entries) {
    bool top = true;
    for (const std::string& raw : SplitLines(text)) {
        const Line line = LineReader(raw).Read();
        if (line.kind == Line::Kind::Group) top = line.top;
        if (line.kind == Line::Kind::Entry && top) entries->Apply(line, userFile);
    }
}

// The key an entry line stands for once read: without its '!'.
std::string StoredKey(const std::string& key) {
    return !key.empty() && key[0] == '!' ? key.substr(1) : key;
}

}  // namespace

std::string ToUtf8(const std::string& bytes) {
    if (StartsWith(bytes, "\xFF\xFE\x00\x00", 4)) return Utf32ToUtf8(bytes, false);
    if (StartsWith(bytes, "\x00\x00\xFE\xFF", 4)) return Utf32ToUtf8(bytes, true);
    if (StartsWith(bytes, "\xFF\xFE", 2)) return Utf16ToUtf8(bytes, false);
    if (StartsWith(bytes, "\xFE\xFF", 2)) return Utf16ToUtf8(bytes, true);
    if (StartsWith(bytes, "\xEF\xBB\xBF", 3)) return bytes.substr(3);
    return bytes;
}

bool ReadValue(const std::string& text, const std::string& key, std::string* value) {
    return ReadValue(std::string(), text, key, value);
}

bool ReadValue(const std::string& globalText, const std::string& userText, const std::string& key,
               std::string* value) {
    TopEntries entries;
    ReadTopEntries(globalText, false, &entries);
    ReadTopEntries(userText, true, &entries);
    return entries.Read(key, value);
}

std::string WithValues(const std::string& text,
                       const std::vector<std::pair<std::string, std::string>>& values) {
    std::vector<std::string> out;
    std::vector<bool> written(values.size(), false);
    size_t insertAt = 0;  // after the last top-level entry, or at the top
    bool top = true;
    for (const std::string& raw : SplitLines(text)) {
        const Line line = LineReader(raw).Read();
        if (line.kind == Line::Kind::Group) top = line.top;
        bool ours = false;
        if (line.kind == Line::Kind::Entry && top) {
            for (size_t i = 0; i < values.size(); ++i) {
                if (CompareKeys(values[i].first, StoredKey(line.key)) != 0) continue;
                ours = true;
                if (!written[i])
                    out.push_back(values[i].first + "=" + EscapeValue(values[i].second));
                written[i] = true;
            }
        }
        if (!ours) out.push_back(raw);
        if (line.kind == Line::Kind::Entry && top) insertAt = out.size();
    }
    std::vector<std::string> added;
    for (size_t i = 0; i < values.size(); ++i) {
        if (!written[i]) added.push_back(values[i].first + "=" + EscapeValue(values[i].second));
    }
    out.insert(out.begin() + static_cast<long>(insertAt), added.begin(), added.end());

    std::string result;
    for (const std::string& line : out) result += line + "\n";
    // A first line that begins like a byte-order mark would be taken for one
    // when the file is read again: a UTF-8 mark before it keeps it a line.
    if (LooksLikeByteOrderMark(result)) result.insert(0, "\xEF\xBB\xBF");
    return result;
}

std::string EscapeValue(const std::string& value) {
    if (value.empty()) return value;
    // Blanks at either end would be skipped or kept by the reader depending
    // on where they stand; quoting keeps them.
    const bool quote = IsBlank(value.front()) || IsBlank(value.back()) || value.front() == '"';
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
    // A value that is not UTF-8 is Latin-1 (see StoredTextAsUtf8): there
    // every byte is a character of its own.
    const bool utf8 = IsUtf8(stored);
    std::string out;
    const bool quoted = !stored.empty() && stored[0] == '"';
    for (size_t i = quoted ? 1 : 0; i < stored.size(); ++i) {
        const char c = stored[i];
        if (c == '"' && quoted) continue;  // the closing quote, or a stray one
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == stored.size()) break;  // a trailing backslash is dropped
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
            case '\\':
            case '"':
                out += stored[i];
                break;
            default:
                // An unknown escape is dropped, backslash and character: the
                // whole character, however many bytes its UTF-8 takes, and
                // only its own: the bytes after an ASCII character, or after
                // any byte of a Latin-1 value, are characters of their own.
                if (!utf8 || static_cast<unsigned char>(stored[i]) < 0xC0) break;
                while (i + 1 < stored.size() &&
                       (static_cast<unsigned char>(stored[i + 1]) & 0xC0) == 0x80) {
                    ++i;
                }
                break;
        }
    }
    return out;
}

}  // namespace settings_file
