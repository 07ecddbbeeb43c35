// Our settings reader against the toolkit's own (wxFileConfig 3.2) on the
// same files: the files users have were written and read by it, so every
// one of these must give the same two values both ways. And what we save,
// it reads as we do.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>

#include <wx/fileconf.h>
#include <wx/init.h>
#include <wx/log.h>

#include "settings/SettingsFile.h"
#include "settings/UniverseTextUtf8.h"
#include "settings/linux/SettingsFiles.h"
#include "tests/support/TempDir.h"

namespace {

// One reader's answer for one key. Equality takes in both fields, so a missing key and a key with
// an empty value count as different answers.
struct Found {
    bool found = false;
    std::string value;
    bool operator==(const Found& o) const { return found == o.found && value == o.value; }
};

std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << (f.found ? "\"" + f.value + "\"" : std::string("(none)"));
}

class FileConfigParityTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path();
        m_user = m_dir + "/user.conf";
        m_global = m_dir + "/global.conf";
    }

    // Replaces both files. Binary mode keeps CR, NUL and byte-order marks as given, and each
    // stream is a temporary that closes at the end of its statement, so the bytes are written out
    // before a reader opens the file.
    void Files(const std::string& global, const std::string& user) {
        std::ofstream(m_global, std::ios::binary | std::ios::trunc) << global;
        std::ofstream(m_user, std::ios::binary | std::ios::trunc) << user;
    }

    // Opens a new wxFileConfig for each key, so the answer comes from the files as they are now
    // and not from an earlier parse. When the key is missing, value stays empty.
    Found Toolkit(const std::string& key) {
        wxLogNull quiet;
        wxFileConfig config("", "", m_user, m_global,
                            wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
        // With expansion on, a stored a$HOME would come back with the variable's value in it; the
        // tests compare the text as stored.
        config.SetExpandEnvVars(false);
        Found f;
        wxString value;
        f.found = config.Read(key, &value);
        const wxScopedCharBuffer utf8 = value.utf8_str();
        f.value.assign(utf8.data(), utf8.length());
        return f;
    }

    // A key that is not found must leave f.value empty, because the comparison with Toolkit looks
    // at the value as well as the flag.
    Found Ours(const std::string& key) {
        Found f;
        f.found = ReadSettingsValue(m_user, m_global, key, &f.value);
        return f;
    }

    wxInitializer m_toolkit;
    TempDir m_temp{"veldrin-parity"};
    std::string m_dir, m_user, m_global;
};

TEST_F(FileConfigParityTest, FilesAsUsersAndAdministratorsLeaveThemReadTheSame) {
    // Some literals are split or use hex digits where C++ would read an escape too far: \xA9
    // followed directly by b would be one hex escape, and \0 followed by 3 one octal escape, hence
    // \x33.
    const struct {
        const char* name;
        // Strings rather than char pointers, so that a NUL inside the text survives. Such cases
        // give their length: "a NUL ends the line" has 19 bytes in its first line and 17 in its
        // second, 36 in all.
        std::string global, user;
    } cases[] = {
        {"plain", "", "SendAddress=10.0.0.255\nSendUniverse=0A\n"},
        {"a line appended by hand wins", "", "SendAddress=1.1.1.1\nSendAddress=2.2.2.2\n"},
        {"the global file fills in", "SendUniverse=05\nSendAddress=9.9.9.9\n",
         "SendAddress=1.2.3.4\n"},
        {"an administrator's lock", "!SendAddress=10.9.9.9\n", "SendAddress=1.1.1.1\n"},
        {"immutable in the user's file: the first wins", "",
         "!SendAddress=1.1.1.1\nSendAddress=2.2.2.2\n"},
        {"'! Key' is another key", "", "! SendAddress=1.1.1.1\n"},
        {"trailing blanks stay", "", "SendAddress=10.0.0.1   \nSendUniverse=0A\t\n"},
        {"leading blanks go", "", "  SendAddress =\t 10.0.0.1\n"},
        {"an unknown escape goes with its backslash", "", "SendAddress=a\\xb\\qc\n"},
        {"an unknown escape of a character of several bytes", "",
         "SendAddress=a\\\xC3\xA9"
         "b\n"},
        {"known escapes", "", "SendAddress=a\\tb\\nc\\\\d\\\"e\n"},
        {"a trailing backslash", "", "SendAddress=abc\\\n"},
        {"quotes inside a quoted value", "", "SendAddress=\"a\"b\"\n"},
        {"a quoted value", "", "SendAddress=\" spaced \"\n"},
        {"quotes inside a plain value", "", "SendAddress=a\"b\"\n"},
        {"[/] is the top level again", "",
         "SendAddress=1.1.1.1\n[Other]\nSendAddress=2.2.2.2\n[/]\nSendAddress=3.3.3.3\n"},
        {"a path back to the top", "", "[Other/..]\nSendAddress=4.4.4.4\n"},
        {"a group is not the top", "", "[Other]\nSendAddress=5.5.5.5\n"},
        {"a group header without its end is skipped", "", "[Other\nSendAddress=6.6.6.6\n"},
        {"keys ignore case", "", "sendaddress=7.7.7.7\nSENDUNIVERSE=07\n"},
        {"an escaped key", "", "Send\\Address=8.8.8.8\n"},
        {"a bare CR ends a line", "", "SendAddress=1.1.1.1\rSendUniverse=11\r"},
        {"CR LF", "", "SendAddress=1.1.1.1\r\nSendUniverse=11\r\n"},
        {"vertical tab and form feed are blanks", "", "\vSendAddress\f=\v2.2.2.2\n"},
        {"a NUL ends the line", "", std::string("SendAddress=1.2\0.3\nSendUniverse=0\0A\n", 36)},
        {"a NUL in the key", "", std::string("Send\0Address=1.2.3.4\n", 21)},
        {"no equals sign", "", "SendAddress 1.2.3.4\nSendUniverse=01\n"},
        {"comments", "", "; SendAddress=1.1.1.1\n# SendUniverse=01\n"},
        {"UTF-8 byte-order mark", "", "\xEF\xBB\xBFSendAddress=10.3.3.3\n"},
        {"two UTF-8 byte-order marks", "",
         "\xEF\xBB\xBF\xEF\xBB\xBFSendAddress=10.3.3.3\nSendUniverse=01\n"},
        {"UTF-16 LE", "",
         std::string("\xFF\xFES\0e\0n\0d\0U\0n\0i\0v\0e\0r\0s\0e\0=\0\x33\0\x43\0\n\0", 32)},
        {"UTF-32 LE", "",
         std::string("\xFF\xFE\0\0S\0\0\0e\0\0\0n\0\0\0d\0\0\0U\0\0\0n\0\0\0i\0\0\0v\0\0\0e\0\0\0"
                     "r\0\0\0s\0\0\0e\0\0\0=\0\0\0\x34\0\0\0\x34\0\0\0\n\0\0\0",
                     64)},
        {"non-ASCII", "", "SendAddress=caf\xC3\xA9.example\n"},
        {"an empty value", "", "SendAddress=\n"},
    };
    // The table holds no expected values: what the toolkit reads is the expectation, so a new case
    // needs only a name and the two file texts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files(c.global, c.user);
        // Both keys are read in each case. Where the files set only one, the other must be missing
        // for both readers, which also catches a line taken for the wrong key.
        for (const char* key : {"SendAddress", "SendUniverse"}) {
            EXPECT_EQ(Toolkit(key), Ours(key)) << key;
        }
    }
}

// A file that is not UTF-8 is Latin-1 to the toolkit, and a value that is
// not UTF-8 is Latin-1 to us: there an unknown escape takes one byte with
// it, never the bytes after it.
TEST_F(FileConfigParityTest, Latin1FilesReadTheSame) {
    // In the third case C3 would start a two-byte character in UTF-8, but the escape takes that
    // byte alone: a, backslash, C3, b, A3 must leave a, b, A3.
    const struct {
        const char* name;
        std::string user;
    } cases[] = {
        {"an unknown escape of ASCII, then a Latin-1 byte",
         "SendAddress=a\\x\xA3"
         "b\n"},
        {"an unknown escape of a Latin-1 byte",
         "SendAddress=a\\\xA3"
         "b\n"},
        {"an unknown escape of a byte that would lead UTF-8",
         "SendAddress=a\\\xC3"
         "b\xA3\n"},
        {"Latin-1 text", "SendAddress=caf\xE9.example\nSendUniverse=0\xC1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files("", c.user);
        for (const char* key : {"SendAddress", "SendUniverse"}) {
            Found ours = Ours(key);
            // Ours gives the bytes as stored while Toolkit gives UTF-8, so ours is converted
            // before comparing: the byte E9 after "caf" becomes C3 A9.
            ours.value = StoredTextAsUtf8(ours.value);
            EXPECT_EQ(Toolkit(key), ours) << key;
        }
    }
}

// What the toolkit wrote, we read; what we write, the toolkit reads.
TEST_F(FileConfigParityTest, WhatEitherWritesTheOtherReads) {
    const std::string values[] = {"plain",      " leading",    "trailing ", "\ttab", "a\"b",
                                  "\"quoted\"", "back\\slash", "new\nline", "cr\r",  "a$HOME",
                                  "x=y",        "[group]",     ";comment",  "\\",    "\xC3\xA9",
                                  "\v",         "#",           ""};
    for (const std::string& v : values) {
        SCOPED_TRACE(v);
        Files("", "");
        {
            wxLogNull quiet;
            // The new value reaches the file when config is destroyed at the end of this block, so
            // Ours must not be called before the closing brace.
            wxFileConfig config("", "", m_user, m_global, wxCONFIG_USE_LOCAL_FILE);
            config.Write("SendAddress", wxString::FromUTF8(v.data(), v.size()));
        }
        EXPECT_EQ(v, Ours("SendAddress").value);

        // Empty again, so that our writer makes the line itself and the value the toolkit just
        // stored cannot pass for ours.
        Files("", "");
        ASSERT_TRUE(WriteSettingsValues(m_user, {{"SendAddress", v}}));
        EXPECT_EQ(v, Toolkit("SendAddress").value);
    }
}

// After our save, nothing in the file that the toolkit reads as the key
// keeps the old value: other case, after [/], escaped, immutable.
TEST_F(FileConfigParityTest, ASaveLeavesNoOldValueForTheToolkitToFind) {
    // Three spellings of one top-level key. An immutable line left with its old value would hold
    // against later ones, and a later spelling left in place would override an earlier plain line.
    Files("", "!SendAddress=1.1.1.1\n[G]\nx=1\n[/]\nsendaddress=2.2.2.2\nSend\\Address=3.3.3.3\n");
    ASSERT_TRUE(WriteSettingsValues(m_user, {{"SendAddress", "4.4.4.4"}, {"SendUniverse", "05"}}));
    EXPECT_EQ("4.4.4.4", Toolkit("SendAddress").value);
    EXPECT_EQ("05", Toolkit("SendUniverse").value);
    EXPECT_EQ("4.4.4.4", Ours("SendAddress").value);
    EXPECT_EQ("1", Toolkit("G/x").value);  // other groups are kept
}

}  // namespace
