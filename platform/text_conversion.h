// The one place where texts change encoding: UTF-8 and UTF-16, and the
// system's own 8-bit character table for the European languages (code pages
// are in platform/codepage.h). Pure functions, any thread; results are owned
// by the caller.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace orb {

// UTF-8 to UTF-16. Each malformed sequence (the longest start of a valid one,
// or a lone byte) becomes one U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);

// The system's character table: the letters it puts in place of brackets,
// braces and the C1 range, and the Latin-1 letters it keeps. False for a
// code or character the table does not list; what then applies (a code
// page, '?') is the caller's choice.
bool systemCharacterOf(uint8_t code, char16_t& character);
bool systemCodeOf(char16_t character, uint8_t& code);

} // namespace orb
