/*
 * Formats and parses in the C locale whatever the process locale is. It builds one C locale object
 * on first use and keeps it for the process's life. For vsnprintf it switches only the calling
 * thread to that locale, for the span of the call. The strtol, strtod and strerror paths pass the
 * same object to their _l variants. Formatting tries a 128-byte stack buffer first and sizes a
 * heap buffer from vsnprintf's count only when the text does not fit.
 */
#include "platform/c_format.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

namespace platform {
namespace {

locale_t cLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Switches the calling thread to the C locale for the scope.
struct CLocaleScope {
    CLocaleScope() : previous(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous); }
    locale_t previous;
};

} // namespace

std::string vformatC(const char* format, va_list args)
{
    CLocaleScope scope;
    char small[128];
    va_list copy;
    // The first vsnprintf consumes its va_list, so it works on a copy and the original stays
    // unread for a second attempt.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    // The count excludes the NUL. A 127-character text fits (127 < 128); a 128-character one gets
    // a heap buffer of 129.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

std::string formatC(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = vformatC(format, args);
    va_end(args);
    return s;
}

long parseLongC(const char* text, const char** end)
{
    char* e = nullptr;
    long v = strtol_l(text, &e, 10, cLocale());
    if (end)
        *end = e;
    return v;
}

double parseDoubleC(const char* text, const char** end)
{
    char* e = nullptr;
    double v = strtod_l(text, &e, cLocale());
    if (end)
        *end = e;
    return v;
}

std::string systemErrorText(int error)
{
    const char* text = strerror_l(error, cLocale());
    return text ? text : formatC("error %d", error);
}

} // namespace platform
