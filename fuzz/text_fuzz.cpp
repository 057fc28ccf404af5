// Fuzz target: every change of encoding a text from the system or a file goes
// through. The first byte picks a code page; the rest is converted as 8-bit
// text, as UTF-8, as UTF-16 and as a locale name. What a code page decodes encodes back
// unchanged where it has an exact mapping, UTF-16 from valid UTF-8 goes back
// to the same bytes, and the system's character table maps both ways alike.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/text_conversion.h"

namespace {

constexpr int kCodePages[] = {platform::CodePage::CentralEuropean, platform::CodePage::Cyrillic,
                              platform::CodePage::WesternEuropean, platform::CodePage::Japanese,
                              platform::CodePage::SimplifiedChinese, platform::CodePage::Korean, 437, 0};

bool hasReplacement(const std::u16string& text) { return text.find(u'\uFFFD') != std::u16string::npos; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    const int codePage = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    std::u16string wide;
    if (platform::multiByteToUnicode(codePage, bytes, length, wide) != platform::isSupportedCodePage(codePage))
        std::abort();
    std::string narrow;
    if (platform::unicodeToMultiByte(codePage, wide.data(), wide.size(), narrow) && !hasReplacement(wide)) {
        // Text that came out of the code page whole goes back to its bytes
        // in the single-byte pages (the double-byte ones have several
        // spellings for some characters).
        std::u16string again;
        platform::multiByteToUnicode(codePage, narrow.data(), narrow.size(), again);
        if (again != wide)
            std::abort();
    }

    // The bytes as UTF-16 code units, both ways through UTF-8.
    std::u16string units(length / 2, u'\0');
    std::memcpy(units.data(), bytes, units.size() * 2);
    const std::string utf8 = orb::utf16ToUtf8(units);
    std::u16string back = orb::utf8ToUtf16(utf8);
    if (back.size() != units.size())
        std::abort(); // one unit or one U+FFFD per lone surrogate, pairs stay pairs
    platform::unicodeToMultiByte(codePage, units.data(), units.size(), narrow);

    // The bytes as UTF-8: valid text survives the round trip.
    const std::string_view asUtf8(bytes, length);
    const std::u16string decoded = orb::utf8ToUtf16(asUtf8);
    if (!hasReplacement(decoded) && orb::utf16ToUtf8(decoded) != asUtf8)
        std::abort();

    // The table is fixed: a few bytes of each input try it both ways.
    for (size_t i = 0; i < length && i < 4; ++i) {
        char16_t character = 0;
        uint8_t code = 0;
        if (orb::systemCharacterOf(data[1 + i], character) &&
            (!orb::systemCodeOf(character, code) || code != data[1 + i]))
            std::abort();
        if (i + 1 < length) {
            const char16_t c = static_cast<char16_t>(data[1 + i] << 8 | data[2 + i]);
            if (orb::systemCodeOf(c, code) && (!orb::systemCharacterOf(code, character) || character != c))
                std::abort();
        }
    }
    // The bytes as a locale name from the environment.
    const std::string locale(bytes, std::min<size_t>(length, 64));
    const int ansi = platform::ansiCodePageForLocale(locale.c_str());
    if (!platform::isSupportedCodePage(ansi))
        std::abort();
    return 0;
}
