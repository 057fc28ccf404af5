#include "sim/system_text.h"

#include <cstdint>

namespace orb::sim {

namespace {

struct Pair {
    uint8_t code;
    char16_t ch;
};

// Letters of the eastern European languages in place of ASCII brackets and
// of Western code page positions, searched before the code page.
constexpr Pair kSystemTable[] = {
    {0x5B, u'\u0104'}, {0x5D, u'\u0106'}, {0x7B, u'\u0105'}, {0x7D, u'\u0107'},
    {0x81, u'\u010C'}, {0x82, u'\u010E'}, {0x83, u'\u0118'}, {0x84, u'\u011A'}, {0x85, u'\u0141'},
    {0x86, u'\u0143'}, {0x87, u'\u0147'}, {0x88, u'\u0158'}, {0x89, u'\u015A'}, {0x8A, u'\u0160'},
    {0x8B, u'\u0164'}, {0x8C, u'\u0152'}, {0x8D, u'\u017B'}, {0x8E, u'\u017D'},
    {0x91, u'\u010D'}, {0x92, u'\u010F'}, {0x93, u'\u0119'}, {0x94, u'\u011B'}, {0x95, u'\u0142'},
    {0x96, u'\u0144'}, {0x97, u'\u0148'}, {0x98, u'\u0159'}, {0x99, u'\u015B'}, {0x9A, u'\u0161'},
    {0x9B, u'\u0165'}, {0x9C, u'\u0153'}, {0x9D, u'\u017C'}, {0x9E, u'\u017E'},
    {0xD7, u'\u016E'}, {0xDE, u'\u0179'}, {0xF7, u'\u016F'}, {0xFE, u'\u017A'},
};

bool identityCode(unsigned c)
{
    return c == 0xB5 || c == 0xBF || (c >= 0xC0 && c <= 0xC2) || (c >= 0xC4 && c <= 0xCF)
        || (c >= 0xD1 && c <= 0xD4) || c == 0xD6 || (c >= 0xD8 && c <= 0xDD) || (c >= 0xE0 && c <= 0xE2)
        || (c >= 0xE4 && c <= 0xEF) || (c >= 0xF1 && c <= 0xF4) || c == 0xF6 || (c >= 0xF8 && c <= 0xFD);
}

// Western code page 0x80..0x9F (0 = unassigned).
constexpr char16_t kWestern80[32] = {
    u'\u20AC', 0,         u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', 0,         u'\u017D', 0,
    0,         u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', 0,         u'\u017E', u'\u0178',
};

int toByte(char32_t c)
{
    for (const Pair& p : kSystemTable)
        if (p.ch == c)
            return p.code;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kWestern80[i] != 0 && kWestern80[i] == c)
            return 0x80 + i;
    return -1;
}

char32_t fromByte(uint8_t b)
{
    for (const Pair& p : kSystemTable)
        if (p.code == b)
            return p.ch;
    if (identityCode(b) || b < 0x80 || b >= 0xA0)
        return b;
    return kWestern80[b - 0x80] ? kWestern80[b - 0x80] : U'?';
}

// One code point from UTF-8, or -1 for a malformed sequence (consumes one byte).
long nextCodePoint(const std::string& s, std::size_t& i)
{
    const auto b0 = static_cast<uint8_t>(s[i++]);
    if (b0 < 0x80)
        return b0;
    int extra = b0 >= 0xF0 && b0 < 0xF5 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 && b0 < 0xE0 ? 1 : -1;
    if (extra < 0 || b0 >= 0xF5)
        return -1;
    long cp = b0 & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
    }
    return cp;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

std::string systemTextFromUtf8(const std::string& utf8)
{
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const long cp = nextCodePoint(utf8, i);
        if (cp == 0)
            break;
        const int b = cp < 0 ? -1 : toByte(static_cast<char32_t>(cp));
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

std::string utf8FromSystemText(const std::string& text)
{
    std::string out;
    for (char c : text)
        appendUtf8(out, fromByte(static_cast<uint8_t>(c)));
    return out;
}

} // namespace orb::sim
