/*
 * Tests conversion between Windows-style ANSI code pages and UTF-16. In each supported single-byte
 * and double-byte page, known characters convert both ways. Unmappable characters and unknown
 * pages are refused rather than approximated, and broken double-byte input becomes U+FFFD. The
 * last tests check how a locale name, and then the LC_ALL and LANG variables, choose the default
 * code page.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace platform;

namespace {

// On a failed conversion the helper records the failure, with the code page in the message, but
// still returns whatever was produced, so the caller's comparison also runs.
std::u16string toUnicode(int cp, const std::string& bytes)
{
    std::u16string out;
    EXPECT_TRUE(multiByteToUnicode(cp, bytes.data(), bytes.size(), out)) << cp;
    return out;
}

} // namespace

TEST(CodePage, ConvertsKnownCharactersBothWays)
{
    struct Case {
        int codePage;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {1252, "\x80\xE4\xDF\x9C\xB0", u"\u20AC\u00E4\u00DF\u0153\u00B0"},
        {1250, "\x8A\xB9\xF8\xA3", u"\u0160\u0105\u0159\u0141"},
        {1251, "\xC0\xFF\xA8\x88", u"\u0410\u044F\u0401\u20AC"},
        {936, "\xD6\xD0\xCE\xC4\x80", u"\u4E2D\u6587\u20AC"},
        {932, "\x93\xFA\x96\x7B\xB1\x5C", u"\u65E5\u672C\uFF71\\"},
        {949, "\xC7\xD1\xB1\xB9", u"\uD55C\uAD6D"},
        {936, "A\xB0\x43", u"A\u7648"}, // a degree-C unit text read as one Chinese character
    };
    // Each case is converted both ways, and the way back must give the original bytes exactly.
    for (const auto& c : cases) {
        EXPECT_EQ(toUnicode(c.codePage, c.bytes), c.text) << c.codePage;
        std::string back;
        EXPECT_TRUE(unicodeToMultiByte(c.codePage, c.text.data(), c.text.size(), back)) << c.codePage;
        EXPECT_EQ(back, c.bytes) << c.codePage;
    }
}

TEST(CodePage, UndefinedSingleBytesMapToTheirC1ControlsLikeWindows)
{
    // Byte values that the page leaves unassigned decode to the control character of the same
    // value instead of failing, and the reverse conversion gives the same byte back.
    EXPECT_EQ(toUnicode(1252, "\x81\x8D\x8F\x90\x9D"), u"\u0081\u008D\u008F\u0090\u009D");
    std::string back;
    EXPECT_TRUE(unicodeToMultiByte(1252, u"\u008F", 1, back));
    EXPECT_EQ(back, "\x8F");
}

TEST(CodePage, RefusesUnmappableCharactersAndUnknownPages)
{
    std::string out = "x";
    EXPECT_FALSE(unicodeToMultiByte(1252, u"a\u0104", 2, out)); // no best-fit A for A-ogonek
    // A refused conversion empties the output, so the earlier "x" does not survive as a partial
    // result.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(unicodeToMultiByte(936, u"\uD55C", 1, out)); // Hangul has no GBK code
    std::u16string text;
    // Code page 437 is not supported, so decoding even plain ASCII through it fails.
    EXPECT_FALSE(multiByteToUnicode(437, "a", 1, text));
    EXPECT_FALSE(isSupportedCodePage(0));
}

TEST(CodePage, InvalidOrCutDoubleByteSequencesBecomeReplacementCharacters)
{
    // The trailing byte cannot complete a character, so it becomes one U+FFFD while the ASCII
    // before it is kept.
    std::u16string text = toUnicode(936, "ab\xD6");
    ASSERT_EQ(text.size(), 3u);
    EXPECT_EQ(text.substr(0, 2), u"ab");
    EXPECT_EQ(text[2], u'\uFFFD');
}

TEST(CodePage, PicksTheAnsiCodePageForTheLocale)
{
    struct Case {
        const char* locale;
        int codePage;
    } cases[] = {
        {"zh_CN.UTF-8", 936}, {"ja_JP.UTF-8", 932}, {"ko_KR", 949},    {"pl_PL.UTF-8", 1250},
        {"cs_CZ", 1250},      {"hu", 1250},          {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251},
        {"sr_RS@latin", 1250}, {"sr_RS", 1251},      {"de_DE.UTF-8", 1252}, {"C", 1252},
        {"POSIX", 1252},      {"", 1252},            {"xx_YY", 1252},
    };
    // Empty, C, POSIX and unknown locale names all fall back to 1252, and the @latin modifier
    // moves Serbian from 1251 to 1250.
    for (const auto& c : cases)
        EXPECT_EQ(ansiCodePageForLocale(c.locale), c.codePage) << c.locale;
}

TEST(CodePage, DefaultAnsiCodePageReadsLcAllBeforeLang)
{
    // The values are copied because setenv below may invalidate the pointers getenv returned.
    std::string lcAll = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
    std::string lang = std::getenv("LANG") ? std::getenv("LANG") : "";
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    setenv("LANG", "ru_RU.UTF-8", 1);
    // With both variables set, LC_ALL decides the code page, not LANG.
    EXPECT_EQ(defaultAnsiCodePage(), 932);
    unsetenv("LC_ALL");
    const char* ctype = std::getenv("LC_CTYPE");
    // The LANG-only expectation is checked only when LC_CTYPE is unset or empty, because an
    // inherited LC_CTYPE could decide the page first.
    if (!ctype || !*ctype) {
        EXPECT_EQ(defaultAnsiCodePage(), 1251);
    }
    // This restores the saved values, but a variable that was absent before comes back as an empty
    // string rather than unset.
    setenv("LC_ALL", lcAll.c_str(), 1);
    setenv("LANG", lang.c_str(), 1);
}
