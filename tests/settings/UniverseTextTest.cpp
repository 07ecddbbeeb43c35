/*
 * Checks the conversion between a universe's text and its code in both directions. Parsing reads
 * at most the first two UTF-8 bytes as hex digits and adds 0x200, except that a leading "--" gives
 * 0; formatting writes the low byte back as two digits.
 */
#include <gtest/gtest.h>

#include "settings/UniverseText.h"

namespace {

TEST(UniverseText, ParsesTheFirstTwoBytes) {
    // A character that is no digit does not shift the other one: "5g" and "1 2" give 0x205 and
    // 0x201, not 0x250 and 0x210. In "g5" the first place counts as zero, which gives 0x205.
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"FF", 0x2FF}, {"05", 0x205}, {"7", 0x207},  {"abc", 0x2AB}, {"zz", 0x200},
        {"", 0x200},   {"1", 0x201},  {"12", 0x212}, {"123", 0x212}, {"1 2", 0x201},
        {" 5", 0x205}, {"g5", 0x205}, {"5g", 0x205}, {"-5", 0x205},  {"-", 0x200},
        {"--", 0},     {"--5", 0},    {"-- ab", 0},  {"aB", 0x2AB},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, ParseUniverse(wxString::FromUTF8(c.text))) << '"' << c.text << '"';
    }
}

TEST(UniverseText, NonAsciiCharactersTakeTheirBytesPlaces) {
    // U+00E9 is two bytes in UTF-8: both places are used up before the '5'.
    EXPECT_EQ(0x200, ParseUniverse(wxString::FromUTF8("\xC3\xA9"
                                                      "5")));
    // The '5' takes the first place and the byte C3 the second; C3 is no digit, so 5 stays the low
    // digit.
    EXPECT_EQ(0x205, ParseUniverse(wxString::FromUTF8("5\xC3\xA9")));
    EXPECT_EQ(0x200, ParseUniverse(wxString::FromUTF8("\xF0\x9F\x98\x80"
                                                      "5")));
}

TEST(UniverseText, CharactersUtf8CannotEncodeDoNotSpoilTheDigitsBeforeThem) {
    // Such text cannot come from the dialog, but it can come from a settings file.
#ifdef _WIN32
    // A string of UTF-16 units holds no value past U+10FFFF.
    const wxUint32 unencodable[] = {0xD800, 0xDFFF};
#else
    const wxUint32 unencodable[] = {0xD800, 0xDFFF, 0x110000};
#endif
    for (wxUint32 bad : unencodable) {
        wxString ab = "AB";
        ab += wxUniChar(bad);
        EXPECT_EQ(0x2AB, ParseUniverse(ab)) << std::hex << bad;
        wxString five = "5";
        five += wxUniChar(bad);
        EXPECT_EQ(0x205, ParseUniverse(five)) << std::hex << bad;
        // Put first, the bad character still uses up the places, so the '5' behind it is not read.
        wxString first;
        first += wxUniChar(bad);
        first += "5";
        EXPECT_EQ(0x200, ParseUniverse(first)) << std::hex << bad;
    }
}

TEST(UniverseText, FormatsTheLowByteAsTwoUppercaseDigits) {
    EXPECT_EQ("FF", FormatUniverse(0x2FF));
    EXPECT_EQ("05", FormatUniverse(0x205));
    EXPECT_EQ("AB", FormatUniverse(0x2AB));
    EXPECT_EQ("00", FormatUniverse(0x200));
    // All 256 codes must survive the round trip, so the formatter may write only what the parser
    // reads back.
    for (int code = 0x200; code <= 0x2FF; ++code) {
        EXPECT_EQ(code, ParseUniverse(FormatUniverse(static_cast<UniverseCode>(code))));
    }
}

TEST(UniverseText, HexDigitValues) {
    EXPECT_EQ(0, HexDigitValue('0'));
    EXPECT_EQ(9, HexDigitValue('9'));
    EXPECT_EQ(10, HexDigitValue('a'));
    EXPECT_EQ(15, HexDigitValue('F'));
    // Zero also stands for "no digit", so a caller that must tell 'g' from '0' has to check that
    // itself.
    EXPECT_EQ(0, HexDigitValue('g'));
    EXPECT_EQ(0, HexDigitValue(' '));
}

}  // namespace
