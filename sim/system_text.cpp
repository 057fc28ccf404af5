/*
 * Converts between UTF-8 and the system's 8-bit text through UTF-16. Each character is tried
 * against the system table first, then kept as-is if it is ASCII or in 0xA0–0xFF, and only then
 * sent through the Western European code page. Whatever none of these maps becomes '?'.
 * systemTextFromUtf8 runs UTF-8 → UTF-16 → bytes, and utf8FromSystemText runs bytes → UTF-16 →
 * UTF-8.
 */
#include "sim/system_text.h"

#include <cstdint>

#include "platform/codepage.h"
#include "platform/text_conversion.h"

namespace orb::sim {

namespace {

// A character outside the system's table is taken from the Western code page.
int toByte(char16_t c)
{
    // Returns an int so that -1 can mean "no byte" next to the valid range 0..255.
    uint8_t code = 0;
    if (systemCodeOf(c, code))
        return code;
    // For these ranges the code point equals the Latin-1 byte. U+0080–U+009F is left to the code
    // page, which assigns its own characters to those bytes.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    std::string bytes;
    // Only a one-byte result is accepted. A failed or longer conversion falls through to -1.
    if (platform::unicodeToMultiByte(platform::CodePage::WesternEuropean, &c, 1, bytes) && bytes.size() == 1)
        return static_cast<uint8_t>(bytes[0]);
    return -1;
}

char16_t fromByte(uint8_t b)
{
    char16_t c = 0;
    if (systemCharacterOf(b, c))
        return c;
    // Only bytes 0x80–0x9F reach the code page. Every other byte outside the table is its own code
    // point.
    if (b < 0x80 || b >= 0xA0)
        return b;
    const char byte = static_cast<char>(b);
    std::u16string text;
    // A code the Western page leaves unassigned shows as '?'.
    if (platform::multiByteToUnicode(platform::CodePage::WesternEuropean, &byte, 1, text) && text.size() == 1
        && text[0] != u'\uFFFD' && (text[0] < 0x80 || text[0] >= 0xA0))
        return text[0];
    return u'?';
}

} // namespace

std::string systemTextFromUtf8(const std::string& utf8)
{
    const std::u16string text = utf8ToUtf16(utf8);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A NUL ends the text. Nothing after it is converted.
        if (c == 0)
            break;
        // A high surrogate followed by a low surrogate is one character that no single byte can
        // hold, so the pair gives a single '?'. A lone surrogate goes on to toByte instead.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i; // one character beyond the 16-bit range
            out.push_back('?');
            continue;
        }
        const int b = toByte(c);
        // toByte's -1 is written as '?', so the output always has one byte per converted
        // character.
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

std::string utf8FromSystemText(const std::string& text)
{
    std::u16string wide;
    for (char c : text)
        wide.push_back(fromByte(static_cast<uint8_t>(c)));
    return utf16ToUtf8(wide);
}

} // namespace orb::sim
