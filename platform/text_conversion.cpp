/*
 * Converts texts between UTF-8, UTF-16 and the system's 8-bit table. The UTF-8 decoder checks each
 * sequence byte by byte and gives one U+FFFD per malformed start. The encoder joins surrogate
 * pairs and replaces lone ones. The pair list is turned at compile time into one array per
 * direction, so each lookup is a single index.
 */
#include "platform/text_conversion.h"

#include <array>

namespace orb {
namespace {

struct SystemCharacter {
    uint8_t code;
    char16_t character;
};

// Central European letters in place of brackets, braces and the C1 range;
// the rest of the upper half as in Latin-1 where the pair is listed.
constexpr SystemCharacter kSystemCharacters[] = {
    {0x5B, u'\u0104'}, {0x5D, u'\u0106'}, {0x7B, u'\u0105'}, {0x7D, u'\u0107'},
    {0x81, u'\u010C'}, {0x82, u'\u010E'}, {0x83, u'\u0118'}, {0x84, u'\u011A'}, {0x85, u'\u0141'},
    {0x86, u'\u0143'}, {0x87, u'\u0147'}, {0x88, u'\u0158'}, {0x89, u'\u015A'}, {0x8A, u'\u0160'},
    {0x8B, u'\u0164'}, {0x8C, u'\u0152'}, {0x8D, u'\u017B'}, {0x8E, u'\u017D'},
    {0x91, u'\u010D'}, {0x92, u'\u010F'}, {0x93, u'\u0119'}, {0x94, u'\u011B'}, {0x95, u'\u0142'},
    {0x96, u'\u0144'}, {0x97, u'\u0148'}, {0x98, u'\u0159'}, {0x99, u'\u015B'}, {0x9A, u'\u0161'},
    {0x9B, u'\u0165'}, {0x9C, u'\u0153'}, {0x9D, u'\u017C'}, {0x9E, u'\u017E'},
    {0xD7, u'\u016E'}, {0xDE, u'\u0179'}, {0xF7, u'\u016F'}, {0xFE, u'\u017A'},
    {0xB5, 0xB5}, {0xBF, 0xBF}, {0xC0, 0xC0}, {0xC1, 0xC1}, {0xC2, 0xC2},
    {0xC4, 0xC4}, {0xC5, 0xC5}, {0xC6, 0xC6}, {0xC7, 0xC7}, {0xC8, 0xC8}, {0xC9, 0xC9},
    {0xCA, 0xCA}, {0xCB, 0xCB}, {0xCC, 0xCC}, {0xCD, 0xCD}, {0xCE, 0xCE}, {0xCF, 0xCF},
    {0xD1, 0xD1}, {0xD2, 0xD2}, {0xD3, 0xD3}, {0xD4, 0xD4}, {0xD6, 0xD6},
    {0xD8, 0xD8}, {0xD9, 0xD9}, {0xDA, 0xDA}, {0xDB, 0xDB}, {0xDC, 0xDC}, {0xDD, 0xDD},
    {0xE0, 0xE0}, {0xE1, 0xE1}, {0xE2, 0xE2},
    {0xE4, 0xE4}, {0xE5, 0xE5}, {0xE6, 0xE6}, {0xE7, 0xE7}, {0xE8, 0xE8}, {0xE9, 0xE9},
    {0xEA, 0xEA}, {0xEB, 0xEB}, {0xEC, 0xEC}, {0xED, 0xED}, {0xEE, 0xEE}, {0xEF, 0xEF},
    {0xF1, 0xF1}, {0xF2, 0xF2}, {0xF3, 0xF3}, {0xF4, 0xF4}, {0xF6, 0xF6},
    {0xF8, 0xF8}, {0xF9, 0xF9}, {0xFA, 0xFA}, {0xFB, 0xFB}, {0xFC, 0xFC}, {0xFD, 0xFD},
};
// The list must hold exactly 90 pairs; adding or dropping one without changing this count stops
// the build.
static_assert(sizeof kSystemCharacters / sizeof kSystemCharacters[0] == 90);

// The pairs as lookup tables both ways (0: not listed; neither side lists
// 0), since every character of a system text is looked up.
constexpr char16_t kLastSystemCharacter = u'\u017E';
// Indexed by code; a code listed twice keeps the later character, and an unlisted code stays 0.
constexpr std::array<char16_t, 256> kCharacterOfCode = [] {
    std::array<char16_t, 256> table{};
    for (const auto& pair : kSystemCharacters)
        table[pair.code] = pair.character;
    return table;
}();
// Indexed by character up to kLastSystemCharacter, the highest one listed; larger characters are
// refused in systemCodeOf before they index it.
constexpr std::array<uint8_t, kLastSystemCharacter + 1> kCodeOfCharacter = [] {
    std::array<uint8_t, kLastSystemCharacter + 1> table{};
    for (const auto& pair : kSystemCharacters)
        table[pair.character] = pair.code;
    return table;
}();

void appendUtf16(std::u16string& out, char32_t cp)
{
    // Above U+FFFF the code point is split into a surrogate pair: U+1F600 less 0x10000 is 0xF600,
    // whose high ten bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

} // namespace

std::u16string utf8ToUtf16(std::string_view in)
{
    std::u16string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // The lead byte fixes the length and the range of the second byte,
        // which keeps out overlong forms, surrogates and code points past
        // U+10FFFF.
        std::size_t length;
        char32_t cp;
        unsigned char low = 0x80, high = 0xBF;
        // Lead bytes 0x80 to 0xC1 and 0xF5 and above fall to the last branch; 0xC0 and 0xC1 could
        // only start overlong two-byte forms.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
            // 0xE0 needs a second byte from 0xA0 on to shut out overlong three-byte forms; 0xED
            // stops at 0x9F so no surrogate is decoded.
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
            // 0xF0 starts at 0x90 against overlong forms; 0xF4 stops at 0x8F so nothing past
            // U+10FFFF gets through.
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        std::size_t k = 1;
        // Each continuation adds six bits, and only the second byte has the narrowed range. E2 82
        // AC gives 0x02, then 0x82, then 0x20AC.
        for (; k < length && i + k < in.size(); ++k) {
            const unsigned char cc = static_cast<unsigned char>(in[i + k]);
            if (cc < low || cc > high)
                break;
            cp = (cp << 6) | (cc & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        // A bad or missing continuation ends the sequence: the bytes read so far give one U+FFFD
        // and the bad byte is decoded afresh, so E0 80 gives two U+FFFD.
        if (k < length) {
            out.push_back(u'\uFFFD');
            i += k;
            continue;
        }
        appendUtf16(out, cp);
        i += length;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view in)
{
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + 0x3D·1024 +
        // 0x200 = U+1F600, and the low unit is skipped.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool systemCharacterOf(uint8_t code, char16_t& character)
{
    if (kCharacterOfCode[code] == 0)
        return false;
    character = kCharacterOfCode[code];
    return true;
}

bool systemCodeOf(char16_t character, uint8_t& code)
{
    // The size check comes first, so a character above the table never indexes past its end.
    if (character >= kCodeOfCharacter.size() || kCodeOfCharacter[character] == 0)
        return false;
    code = kCodeOfCharacter[character];
    return true;
}

} // namespace orb
