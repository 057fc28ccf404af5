/*
 * Converts a parameter record of strings, 32-bit integers and doubles to and from one byte block,
 * and manages the record's three heap lists. The block holds a flag byte naming the present lists,
 * then a big-endian 16-bit count for each present list. The strings follow, each NUL-terminated,
 * then the integers and reals as text, each followed by ';'. allocateLists gives the strings one
 * allocation, a pointer table followed by the characters, which decode and copyLists fill in
 * place. freeLists releases the lists, while resetLists only forgets them.
 */
#include "fieldbus/parameter_record.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/c_format.h"

namespace orb {
namespace {

// Bits of the leading flag byte; one count follows for each set bit, in this order.
constexpr uint8_t kHasStrings = 0x01;
constexpr uint8_t kHasIntegers = 0x02;
constexpr uint8_t kHasReals = 0x04;

// Longest "%li;" or "%G;" text ("-2147483648;", "-1.79769E+308;") plus NUL.
constexpr int kNumberScratch = 16;

// The blanks that isspace accepts in the C locale, tested directly so the process locale has no
// say.
bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The number texts of a record, parsed from a NUL-terminated copy so the C
// library's conversions stop at the end of the buffer instead of running on.
class NumberScanner {
public:
    // nextNonSpace_[i] is the first index at or after i that is not blank, or length; e.g. for "
    // 7;" entry 0 is 2.
    NumberScanner(const uint8_t* data, int length)
        : text_(reinterpret_cast<const char*>(data), static_cast<size_t>(length)),
          nextNonSpace_(static_cast<size_t>(length) + 1)
    {
        // Where the leading blanks from each position end; keeps a long run of
        // blanks before an unparsable character from being rescanned per step.
        nextNonSpace_[static_cast<size_t>(length)] = length;
        for (int i = length - 1; i >= 0; --i)
            nextNonSpace_[static_cast<size_t>(i)] = isCSpace(text_[static_cast<size_t>(i)]) ? nextNonSpace_[static_cast<size_t>(i) + 1] : i;
    }

    // One number, then one character skipped whatever it is. False when the
    // number or the character after it would lie beyond the buffer.
    bool nextInteger(int32_t& value)
    {
        const char* start = nullptr;
        const char* end = nullptr;
        if (!begin(start))
            return false;
        long v = platform::parseLongC(start, &end);
        // The system's conversion is 32 bits wide and saturates there.
        if (v > INT32_MAX)
            v = INT32_MAX;
        else if (v < INT32_MIN)
            v = INT32_MIN;
        value = static_cast<int32_t>(v);
        return finish(start, end);
    }

    bool nextReal(double& value)
    {
        const char* start = nullptr;
        const char* end = nullptr;
        if (!begin(start))
            return false;
        value = platform::parseDoubleC(start, &end);
        return finish(start, end);
    }

private:
    // Fails once the previous separator was the last character; otherwise it starts past the
    // blanks at the current position.
    bool begin(const char*& start)
    {
        const int length = static_cast<int>(text_.size());
        if (pos_ >= length)
            return false;
        start = text_.c_str() + nextNonSpace_[static_cast<size_t>(pos_)];
        return true;
    }

    // When nothing was converted, scanning resumes one character past pos_, so an unreadable token
    // is stepped over one character at a time. E.g. "12;-3;": the first call ends at 2 and moves
    // to 3, the second ends at 5 and moves to 6, and a third fails in begin.
    bool finish(const char* start, const char* end)
    {
        const int length = static_cast<int>(text_.size());
        int stop = end == start ? pos_ : static_cast<int>(end - text_.c_str());
        if (end == start && start == text_.c_str() + length)
            return false; // only blanks up to the end: the number never ends
        if (stop >= length)
            return false; // the character that ends the number is missing
        pos_ = stop + 1;
        return true;
    }

    std::string text_;
    std::vector<int> nextNonSpace_;
    int pos_ = 0;
};

// Counts the digits, any minus sign and the ';', e.g. -12 gives 4.
int integerTextLength(int32_t v)
{
    char scratch[kNumberScratch];
    auto r = std::to_chars(scratch, scratch + sizeof scratch, v);
    return static_cast<int>(r.ptr - scratch) + 1;
}

// "%G;" in the C locale, without touching the process locale.
int formatReal(double v, char* out)
{
    // General form with precision 6, with its letters raised below, gives %G text. The limit keeps
    // room for the ';' written after it, e.g. 1.5 gives "1.5;" (4) and 1e20 gives "1E+20;" (6).
    auto r = std::to_chars(out, out + kNumberScratch - 2, v, std::chars_format::general, 6);
    if (r.ec != std::errc())
        return -1;
    for (char* p = out; p < r.ptr; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    *r.ptr = ';';
    return static_cast<int>(r.ptr - out) + 1;
}

// A list counts only with a positive count and a table; otherwise encode writes no flag, count or
// items for it.
bool hasStrings(const ParameterRecord& r) { return r.stringCount > 0 && r.strings; }
bool hasIntegers(const ParameterRecord& r) { return r.integerCount > 0 && r.integers; }
bool hasReals(const ParameterRecord& r) { return r.realCount > 0 && r.reals; }

} // namespace

// Pointers already in the record are overwritten, not freed. The string block holds stringCount
// pointers and then totalCharacters bytes of characters and terminators. On failure, the lists
// made so far are freed, all three pointers are null and the call returns 0; zero counts give 1
// with null pointers.
int allocateLists(ParameterRecord& record, int32_t totalCharacters)
{
    record.strings = nullptr;
    record.integers = nullptr;
    record.reals = nullptr;
    if (record.stringCount < 0 || record.integerCount < 0 || record.realCount < 0 || totalCharacters < 0)
        return 0;
    bool ok = true;
    if (record.stringCount > 0) {
        size_t size = static_cast<size_t>(record.stringCount) * sizeof(char*) + static_cast<size_t>(totalCharacters);
        record.strings = static_cast<char**>(std::malloc(size));
        ok = ok && record.strings;
    }
    if (ok && record.integerCount > 0) {
        record.integers = static_cast<int32_t*>(std::malloc(static_cast<size_t>(record.integerCount) * sizeof(int32_t)));
        ok = record.integers != nullptr;
    }
    if (ok && record.realCount > 0) {
        record.reals = static_cast<double*>(std::malloc(static_cast<size_t>(record.realCount) * sizeof(double)));
        ok = record.reals != nullptr;
    }
    if (!ok) {
        freeLists(record);
        return 0;
    }
    return 1;
}

// Deep-copies source into fresh lists, overwriting target's pointers without freeing them. Null
// strings or a missing string table become empty strings, and missing number tables become zeros.
// On failure target ends up empty with zero counts.
int copyLists(ParameterRecord& target, const ParameterRecord& source)
{
    target.stringCount = source.stringCount;
    target.integerCount = source.integerCount;
    target.realCount = source.realCount;

    size_t total = 0;
    if (source.stringCount > 0 && source.strings)
        for (int32_t i = 0; i < source.stringCount; ++i)
            total += (source.strings[i] ? std::strlen(source.strings[i]) : 0) + 1;
    else if (source.stringCount > 0)
        total = static_cast<size_t>(source.stringCount); // no table: empty strings
    // The character total must fit allocateLists's 32-bit parameter.
    if (total > static_cast<size_t>(INT32_MAX) || !allocateLists(target, static_cast<int32_t>(total))) {
        resetLists(target);
        return 0;
    }

    if (target.strings) {
        // The characters start right after the pointer table in the same block.
        char* chars = reinterpret_cast<char*>(target.strings + target.stringCount);
        for (int32_t i = 0; i < target.stringCount; ++i) {
            const char* s = source.strings ? source.strings[i] : nullptr;
            size_t n = s ? std::strlen(s) : 0;
            if (n)
                std::memcpy(chars, s, n);
            chars[n] = '\0';
            target.strings[i] = chars;
            chars += n + 1;
        }
    }
    if (target.integers) {
        if (source.integers)
            std::memcpy(target.integers, source.integers, static_cast<size_t>(target.integerCount) * sizeof(int32_t));
        else
            std::memset(target.integers, 0, static_cast<size_t>(target.integerCount) * sizeof(int32_t));
    }
    if (target.reals) {
        if (source.reals)
            std::memcpy(target.reals, source.reals, static_cast<size_t>(target.realCount) * sizeof(double));
        else
            std::memset(target.reals, 0, static_cast<size_t>(target.realCount) * sizeof(double));
    }
    return 1;
}

int freeLists(ParameterRecord& record)
{
    std::free(record.strings);
    std::free(record.integers);
    std::free(record.reals);
    record.strings = nullptr;
    record.integers = nullptr;
    record.reals = nullptr;
    return 1;
}

// Forgets the lists without freeing them, so use it only for lists already freed or never owned.
void resetLists(ParameterRecord& record)
{
    record.strings = nullptr;
    record.stringCount = 0;
    record.integers = nullptr;
    record.integerCount = 0;
    record.reals = nullptr;
    record.realCount = 0;
}

// Stores a block the caller frees in *out and returns its length without the spare byte. It
// returns 0 when no list is present, and -1 on a real that cannot be formatted, a length past
// kMaxEncodedLength or a failed allocation. E.g. strings {"ab"} and integers {5, -12} give 3 + 2 +
// 4 text bytes plus the flag and two counts: 14, in a 15-byte block.
int encode(const ParameterRecord& record, uint8_t** out)
{
    const bool withStrings = hasStrings(record);
    const bool withIntegers = hasIntegers(record);
    const bool withReals = hasReals(record);

    // Measure, giving up as soon as the signed 16-bit length would wrap.
    long long length = 0;
    if (withStrings)
        for (int32_t i = 0; i < record.stringCount && length <= kMaxEncodedLength; ++i)
            length += static_cast<long long>(record.strings[i] ? std::strlen(record.strings[i]) : 0) + 1;
    if (withIntegers)
        for (int32_t i = 0; i < record.integerCount && length <= kMaxEncodedLength; ++i)
            length += integerTextLength(record.integers[i]);
    if (withReals) {
        char scratch[kNumberScratch];
        for (int32_t i = 0; i < record.realCount && length <= kMaxEncodedLength; ++i) {
            int n = formatReal(record.reals[i], scratch);
            if (n < 0)
                return -1;
            length += n;
        }
    }
    // Every present item adds at least one byte, so zero means no list is present.
    if (length == 0)
        return 0;
    length += 1 + (withStrings ? 2 : 0) + (withIntegers ? 2 : 0) + (withReals ? 2 : 0);
    if (length > kMaxEncodedLength)
        return -1;

    // One byte more than the length, for the spare zero written last.
    auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!buffer)
        return -1;
    ByteWriter w(buffer, length + 1);
    w.u8(static_cast<uint8_t>((withStrings ? kHasStrings : 0) | (withIntegers ? kHasIntegers : 0) |
                              (withReals ? kHasReals : 0)));
    if (withStrings)
        w.u16be(static_cast<uint16_t>(record.stringCount));
    if (withIntegers)
        w.u16be(static_cast<uint16_t>(record.integerCount));
    if (withReals)
        w.u16be(static_cast<uint16_t>(record.realCount));
    if (withStrings)
        for (int32_t i = 0; i < record.stringCount; ++i)
            w.cstring(record.strings[i] ? std::string_view(record.strings[i]) : std::string_view());
    char scratch[kNumberScratch];
    if (withIntegers)
        for (int32_t i = 0; i < record.integerCount; ++i) {
            // Stops one byte short of the scratch end so the ';' always fits.
            auto r = std::to_chars(scratch, scratch + sizeof scratch - 1, record.integers[i]);
            *r.ptr++ = ';';
            w.text(std::string_view(scratch, static_cast<size_t>(r.ptr - scratch)));
        }
    if (withReals)
        for (int32_t i = 0; i < record.realCount; ++i) {
            int n = formatReal(record.reals[i], scratch);
            w.text(std::string_view(scratch, static_cast<size_t>(n)));
        }
    w.u8(0); // the spare byte
    *out = buffer;
    return static_cast<int>(length);
}

// Null data or an empty block gives an empty record and 1, and a negative length gives -1. Any
// malformed part leaves the record empty and returns -1. Lists already in the record are
// overwritten, never freed.
int decode(ParameterRecord& record, const uint8_t* data, int length)
{
    if (length <= 0 || !data) {
        resetLists(record);
        return length < 0 ? -1 : 1;
    }
    ByteReader in(data, length);
    uint8_t flags = 0;
    in.u8(flags);
    // A flag byte that names no list means an empty record.
    if ((flags & (kHasStrings | kHasIntegers | kHasReals)) == 0) {
        resetLists(record);
        return 1;
    }

    uint16_t counts[3] = {0, 0, 0};
    const uint8_t bits[3] = {kHasStrings, kHasIntegers, kHasReals};
    for (int i = 0; i < 3; ++i)
        if ((flags & bits[i]) && !in.u16be(counts[i])) {
            resetLists(record);
            return -1;
        }

    // Strings are only checked and measured here; they are copied as one run once the lists exist.
    const std::size_t stringsStart = in.position();
    int total = 0;
    for (int i = 0; i < counts[0]; ++i) {
        std::string_view text;
        if (!in.cstring(text)) {
            resetLists(record);
            return -1;
        }
        total += static_cast<int>(text.size()) + 1;
    }
    // Every number needs at least one digit or character and its separator.
    if (static_cast<long>(counts[1]) + counts[2] > static_cast<long>(in.remaining())) {
        resetLists(record);
        return -1;
    }

    // Set before allocating, since allocateLists sizes the lists from these counts.
    record.stringCount = counts[0];
    record.integerCount = counts[1];
    record.realCount = counts[2];
    if (!allocateLists(record, total)) {
        resetLists(record);
        return -1;
    }

    if (record.strings) {
        char* chars = reinterpret_cast<char*>(record.strings + record.stringCount);
        // The run copied includes each terminator as read, so walking with strlen finds the same
        // string starts.
        std::memcpy(chars, data + stringsStart, static_cast<size_t>(total));
        for (int32_t i = 0; i < record.stringCount; ++i) {
            record.strings[i] = chars;
            chars += std::strlen(chars) + 1;
        }
    }

    // Integers are parsed first, then reals, from the bytes after the strings.
    NumberScanner numbers(data + in.position(), static_cast<int>(in.remaining()));
    bool ok = true;
    for (int32_t i = 0; ok && i < record.integerCount; ++i)
        ok = numbers.nextInteger(record.integers[i]);
    for (int32_t i = 0; ok && i < record.realCount; ++i)
        ok = numbers.nextReal(record.reals[i]);
    // A number that cannot be read frees the fresh lists and empties the record.
    if (!ok) {
        freeLists(record);
        resetLists(record);
        return -1;
    }
    return 1;
}

} // namespace orb
