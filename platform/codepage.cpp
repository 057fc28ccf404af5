/*
 * Converts between UTF-16 and the supported Windows code pages through ICU, and picks a code page
 * from a POSIX locale name. The three single-byte pages go through tables built once from ICU that
 * let every byte value make the round trip. The multi-byte pages use one ICU converter per thread
 * and code page, reset before each use. An unsupported page fails with an empty output, and an
 * empty input succeeds with an empty output.
 */
#include "platform/codepage.h"

#include <unicode/ucnv.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// ICU's names for the tables Windows uses; the short aliases are ambiguous.
const char* icuName(int codePage)
{
    switch (codePage) {
    case CodePage::CentralEuropean: return "ibm-5346_P100-1998";
    case CodePage::Cyrillic: return "ibm-5347_P100-1998";
    case CodePage::WesternEuropean: return "ibm-5348_P100-1997";
    case CodePage::Japanese: return "ibm-943_P15A-2003";
    case CodePage::SimplifiedChinese: return "windows-936-2000";
    case CodePage::Korean: return "windows-949-2000";
    default: return nullptr;
    }
}

// Chooses the table path; every other supported page goes through a per-thread converter.
bool isSingleByte(int codePage)
{
    return codePage == CodePage::CentralEuropean || codePage == CodePage::Cyrillic ||
           codePage == CodePage::WesternEuropean;
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Returns null for an unsupported page or when ICU cannot open the table. A null here makes the
// single-byte table map each byte to itself.
ConverterPtr openConverter(int codePage)
{
    const char* name = icuName(codePage);
    if (!name)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr c(ucnv_open(name, &status));
    if (U_FAILURE(status))
        return nullptr;
    return c;
}

// Single-byte pages as a table: Windows maps the bytes its table leaves
// undefined (0x81, 0x8D ... in 1252) to the C1 control of the same value,
// where ICU would substitute, so texts survive the round trip unchanged.
struct SingleByteTable {
    std::array<char16_t, 256> toUnicode{};
    std::unordered_map<char16_t, unsigned char> fromUnicode;

    explicit SingleByteTable(int codePage)
    {
        ConverterPtr c = openConverter(codePage);
        for (int b = 0; b < 256; ++b) {
            char byte = static_cast<char>(b);
            UChar u[4];
            UErrorCode status = U_ZERO_ERROR;
            int32_t n = 0;
            if (c) {
                ucnv_reset(c.get());
                UConverterToUCallback oldCb;
                const void* oldCtx;
                // The STOP callback makes an unmapped byte fail instead of decoding to a
                // substitute, which lets the fallback below apply.
                ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, &oldCb, &oldCtx, &status);
                n = ucnv_toUChars(c.get(), u, 4, &byte, 1, &status);
            }
            // A byte ICU rejects decodes to the code unit of equal value: 0x81 becomes U+0081, and
            // fromUnicode maps it back. If two bytes ever decoded to the same unit, emplace would
            // keep the lower byte for encoding.
            char16_t ch = (U_SUCCESS(status) && n == 1) ? static_cast<char16_t>(u[0]) : static_cast<char16_t>(b);
            toUnicode[static_cast<size_t>(b)] = ch;
            fromUnicode.emplace(ch, static_cast<unsigned char>(b));
        }
    }
};

// Each table is built once, on first call, through the language's static initialisation. Any page
// other than the Central European and Cyrillic ones gets the Western table, so callers pass only
// single-byte pages.
const SingleByteTable& singleByteTable(int codePage)
{
    static const SingleByteTable t1250(CodePage::CentralEuropean);
    static const SingleByteTable t1251(CodePage::Cyrillic);
    static const SingleByteTable t1252(CodePage::WesternEuropean);
    return codePage == CodePage::CentralEuropean ? t1250 : codePage == CodePage::Cyrillic ? t1251 : t1252;
}

// A converter is not thread-safe; each thread keeps its own per code page.
UConverter* threadConverter(int codePage)
{
    // A failed open is cached as null and not retried in this thread. The reset drops any state
    // left by the previous conversion on the converter.
    thread_local std::unordered_map<int, ConverterPtr> cache;
    auto it = cache.find(codePage);
    if (it == cache.end())
        it = cache.emplace(codePage, openConverter(codePage)).first;
    if (it->second)
        ucnv_reset(it->second.get());
    return it->second.get();
}

} // namespace

bool isSupportedCodePage(int codePage)
{
    return icuName(codePage) != nullptr;
}

bool multiByteToUnicode(int codePage, const char* bytes, size_t length, std::u16string& out)
{
    out.clear();
    if (!isSupportedCodePage(codePage))
        return false;
    if (length == 0)
        return true;
    if (isSingleByte(codePage)) {
        const SingleByteTable& table = singleByteTable(codePage);
        out.resize(length);
        for (size_t i = 0; i < length; ++i)
            out[i] = table.toUnicode[static_cast<unsigned char>(bytes[i])];
        return true;
    }
    UConverter* c = threadConverter(codePage);
    // The limit keeps length + 1 and the int32_t casts in range.
    if (!c || length > static_cast<size_t>(INT32_MAX / 2))
        return false;
    // At most one UTF-16 unit per byte in these pages; ask again if not.
    std::vector<UChar> buffer(length + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(c, buffer.data(), static_cast<int32_t>(buffer.size()), bytes,
                              static_cast<int32_t>(length), &status);
    // On overflow ICU reports the needed length in n. The failed call left state in the converter,
    // so the retry resets it first.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.resize(static_cast<size_t>(n) + 1);
        status = U_ZERO_ERROR;
        ucnv_reset(c);
        n = ucnv_toUChars(c, buffer.data(), static_cast<int32_t>(buffer.size()), bytes,
                          static_cast<int32_t>(length), &status);
    }
    if (U_FAILURE(status))
        return false;
    out.assign(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<size_t>(n));
    return true;
}

bool unicodeToMultiByte(int codePage, const char16_t* text, size_t length, std::string& out)
{
    out.clear();
    if (!isSupportedCodePage(codePage))
        return false;
    if (length == 0)
        return true;
    if (isSingleByte(codePage)) {
        const SingleByteTable& table = singleByteTable(codePage);
        out.resize(length);
        for (size_t i = 0; i < length; ++i) {
            // Converts one code unit at a time. A surrogate half, or any unit missing from the
            // table, fails the whole text and leaves out empty.
            auto it = table.fromUnicode.find(text[i]);
            if (it == table.fromUnicode.end()) {
                out.clear();
                return false;
            }
            out[i] = static_cast<char>(it->second);
        }
        return true;
    }
    UConverter* c = threadConverter(codePage);
    // The limit keeps length * 2 + 1 within int32_t.
    if (!c || length > static_cast<size_t>(INT32_MAX / 4))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    UConverterFromUCallback oldCb;
    const void* oldCtx;
    // STOP makes an unmappable character fail the conversion instead of becoming a substitute
    // byte.
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, &oldCb, &oldCtx, &status);
    // At most two bytes per UTF-16 unit in these pages.
    std::vector<char> buffer(length * 2 + 1);
    int32_t n = ucnv_fromUChars(c, buffer.data(), static_cast<int32_t>(buffer.size()),
                                reinterpret_cast<const UChar*>(text), static_cast<int32_t>(length), &status);
    if (U_FAILURE(status))
        return false;
    out.assign(buffer.data(), static_cast<size_t>(n));
    return true;
}

int ansiCodePageForLocale(const char* localeName)
{
    if (!localeName)
        return CodePage::WesternEuropean;
    std::string name(localeName);
    // The language is the part before the first _, ., @ or -, in lower case: "sr_RS@latin" gives
    // "sr" and "ZH-cn" gives "zh".
    std::string language = name.substr(0, name.find_first_of("_.@-"));
    for (char& ch : language)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    if (language == "zh")
        return CodePage::SimplifiedChinese;
    if (language == "ja")
        return CodePage::Japanese;
    if (language == "ko")
        return CodePage::Korean;
    static const char* const centralEuropean[] = {"cs", "pl", "hu", "sk", "sl", "hr", "ro", "sq", "bs"};
    for (const char* l : centralEuropean)
        if (language == l)
            return CodePage::CentralEuropean;
    // The @latin modifier anywhere in the name selects the Central European page for "sr"; without
    // it the page is Cyrillic.
    if (language == "sr")
        return name.find("@latin") != std::string::npos ? CodePage::CentralEuropean : CodePage::Cyrillic;
    static const char* const cyrillic[] = {"ru", "uk", "bg", "be", "mk", "kk", "ky", "tt", "mn"};
    for (const char* l : cyrillic)
        if (language == l)
            return CodePage::Cyrillic;
    // Unknown languages, "C" and "POSIX" among them, fall back to the Western page.
    return CodePage::WesternEuropean;
}

int defaultAnsiCodePage()
{
    // Same precedence as the C library's own locale lookup.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        // An empty variable is skipped like an unset one, so LANG=en_US with an empty LC_ALL still
        // decides by LANG.
        if (value && *value)
            return ansiCodePageForLocale(value);
    }
    return CodePage::WesternEuropean;
}

} // namespace platform
