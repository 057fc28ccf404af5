// Conversion between 8-bit texts in a Windows code page (1250, 1251, 1252,
// 932, 936, 949) and UTF-16, and the ANSI code page a Windows desktop would
// use for the user's locale. Any thread; results are owned by the caller.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

namespace CodePage {
constexpr int CentralEuropean = 1250;
constexpr int Cyrillic = 1251;
constexpr int WesternEuropean = 1252;
constexpr int Japanese = 932;
constexpr int SimplifiedChinese = 936;
constexpr int Korean = 949;
} // namespace CodePage

// True for the code pages this unit converts.
bool isSupportedCodePage(int codePage);

// Bytes to UTF-16 like the platform's multibyte conversion: an invalid or
// unmapped sequence becomes U+FFFD. False (and `out` empty) for an
// unsupported code page.
bool multiByteToUnicode(int codePage, const char* bytes, size_t length, std::u16string& out);

// UTF-16 to bytes. False when the code page is unsupported or a character
// has no exact mapping in it (no best-fit substitutes); `out` is then empty.
bool unicodeToMultiByte(int codePage, const char16_t* text, size_t length, std::string& out);

// The ANSI code page for the locale named by LC_ALL, LC_CTYPE or LANG (the
// first that is set): 936, 932, 949, 1250, 1251, otherwise 1252.
int defaultAnsiCodePage();
// The same decision for one locale name such as "pl_PL.UTF-8".
int ansiCodePageForLocale(const char* localeName);

} // namespace platform
