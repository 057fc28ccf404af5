/*
 * Encodes a SimRecord into the system's wire form and decodes it back. The form is a flag byte, a
 * big-endian 16-bit count for each non-empty list in the order strings, integers, reals, then the
 * NUL-terminated strings, the integers as decimal text each ending in ';', and the reals as "%G;"
 * texts. decodeRecord reads the counts only for the flag bits that are set, then each list in the
 * same order, and it rejects any byte left over. hexText renders bytes for journal lines.
 */
#include "sim/system_record.h"

#include <charconv>
#include <cmath>

#include "platform/c_format.h"
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace orb::sim {

namespace {

// The largest count that the 16-bit big-endian count fields can carry.
constexpr std::size_t kMaxListEntries = 65535;

// One number text up to its ";" terminator, or false.
bool numberText(ByteReader& in, std::string& text)
{
    text.clear();
    uint8_t c = 0;
    while (in.u8(c)) {
        if (c == ';')
            return !text.empty();
        if (text.size() >= 64)
            return false;
        text.push_back(static_cast<char>(c));
    }
    return false;
}

bool parseInteger(const std::string& text, int32_t& v)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // A plus sign may lead, as the tools' conversion allows, but only before a digit.
    if (first != last && *first == '+') {
        ++first;
        if (first == last || *first == '-')
            return false;
    }
    auto [end, ec] = std::from_chars(first, last, v);
    return ec == std::errc() && end == last;
}

bool parseReal(const std::string& text, double& v)
{
    const char* end = nullptr;
    v = platform::parseDoubleC(text.c_str(), &end);
    // The whole text must be consumed and NaN is rejected.
    return end == text.c_str() + text.size() && !std::isnan(v);
}

} // namespace

bool encodeRecord(const SimRecord& r, std::vector<uint8_t>& out)
{
    out.clear();
    if (r.strings.size() > kMaxListEntries || r.integers.size() > kMaxListEntries
        || r.reals.size() > kMaxListEntries)
        return false;
    // An empty record encodes to no bytes, not even a flag byte, and decodeRecord returns an empty
    // record for length 0.
    if (r.empty())
        return true;
    ByteWriter w(out);
    // A flag bit and a count are written only for a non-empty list, so a zero count never appears
    // on the wire.
    uint8_t flags = 0;
    if (!r.strings.empty())
        flags |= RecordFlag::Strings;
    if (!r.integers.empty())
        flags |= RecordFlag::Integers;
    if (!r.reals.empty())
        flags |= RecordFlag::Reals;
    w.u8(flags);
    if (!r.strings.empty())
        w.u16be(static_cast<uint16_t>(r.strings.size()));
    if (!r.integers.empty())
        w.u16be(static_cast<uint16_t>(r.integers.size()));
    if (!r.reals.empty())
        w.u16be(static_cast<uint16_t>(r.reals.size()));
    for (const std::string& s : r.strings) {
        // The wire text ends at its first NUL; a NUL inside would split it.
        w.text(s.substr(0, s.find('\0')));
        w.u8(0);
    }
    for (int32_t v : r.integers) {
        // Sixteen characters cover the longest int32 text, "-2147483648", which has eleven.
        char buf[16];
        auto res = std::to_chars(buf, buf + sizeof buf, v);
        w.bytes(reinterpret_cast<const uint8_t*>(buf), static_cast<std::size_t>(res.ptr - buf));
        w.u8(';');
    }
    // printf's %G uses six significant digits, so 1234567.0 is sent as "1.23457E+06" and decodes
    // to a slightly different value.
    for (double v : r.reals)
        w.text(platform::formatC("%G;", v));
    // The size limit is checked after the whole encoding has been built, and `out` is cleared on
    // failure.
    if (out.size() > kMaxEncodedRecord) {
        out.clear();
        return false;
    }
    return true;
}

bool decodeRecord(const uint8_t* data, std::size_t length, SimRecord& out)
{
    // Reset first, so that every false return below leaves `out` empty.
    out = SimRecord{};
    if (length == 0)
        return true;
    ByteReader in(data, length);
    uint8_t flags = 0;
    // Reading the flag byte cannot run short here, since length is at least 1.
    in.u8(flags);
    uint16_t counts[3] = {0, 0, 0};
    const uint8_t bits[3] = {RecordFlag::Strings, RecordFlag::Integers, RecordFlag::Reals};
    // Counts are read only for set bits and always in the fixed order strings, integers, reals;
    // the other bits are never looked at.
    for (int i = 0; i < 3; ++i)
        if ((flags & bits[i]) && !in.u16be(counts[i]))
            return false;
    SimRecord r;
    for (uint16_t i = 0; i < counts[0]; ++i) {
        std::string s;
        if (!in.cstring(s))
            return false;
        r.strings.push_back(std::move(s));
    }
    std::string text;
    for (uint16_t i = 0; i < counts[1]; ++i) {
        int32_t v = 0;
        if (!numberText(in, text) || !parseInteger(text, v))
            return false;
        r.integers.push_back(v);
    }
    for (uint16_t i = 0; i < counts[2]; ++i) {
        double v = 0;
        if (!numberText(in, text) || !parseReal(text, v))
            return false;
        r.reals.push_back(v);
    }
    // Trailing bytes after the last list make the whole decode fail.
    if (!in.ok() || in.remaining() != 0)
        return false;
    out = std::move(r);
    return true;
}

std::string hexText(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // High nibble first, so the byte 0xA5 becomes "A5".
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

} // namespace orb::sim
