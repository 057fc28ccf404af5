/*
 * Tests the parameter record codec: encode writes a malloc'd buffer made of a flags byte, 16-bit
 * counts and the list contents, with texts NUL-terminated and numbers written as ASCII ended by
 * ';'. decode rebuilds the lists in heap memory that freeLists releases. Records are built by
 * Fixture over vectors the test owns, encoded through encodeToBytes, and decoded through
 * decodeExact, so every decode reads from a buffer exactly as long as its input. Further tests
 * cover copyLists, allocateLists and independence from the process locale.
 */
#include "fieldbus/parameter_record.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace orb;

namespace {

using Bytes = std::vector<uint8_t>;

// A record built on the stack over the test's own storage (owns nothing).
struct Fixture {
    // These vectors own the data the record points into; texts must not be resized after
    // construction, or the pointers kept in table would dangle.
    std::vector<std::string> texts;
    std::vector<char*> table;
    std::vector<int32_t> ints;
    std::vector<double> reals;
    ParameterRecord record;

    Fixture(std::vector<std::string> s, std::vector<int32_t> i, std::vector<double> r)
        : texts(std::move(s)), ints(std::move(i)), reals(std::move(r))
    {
        for (auto& t : texts)
            table.push_back(t.data());
        // Empty vectors become null pointers with a zero count.
        record.strings = table.empty() ? nullptr : table.data();
        record.stringCount = static_cast<int32_t>(table.size());
        record.integers = ints.empty() ? nullptr : ints.data();
        record.integerCount = static_cast<int32_t>(ints.size());
        record.reals = reals.empty() ? nullptr : reals.data();
        record.realCount = static_cast<int32_t>(reals.size());
    }
};

// Copies encode's output into a vector and frees the buffer; when result is given it receives the
// raw return, so tests can check failures and exact lengths. Only a positive return means a buffer
// was handed over.
Bytes encodeToBytes(const ParameterRecord& r, int* result = nullptr)
{
    uint8_t* buffer = nullptr;
    int n = encode(r, &buffer);
    if (result)
        *result = n;
    Bytes out;
    if (n > 0) {
        EXPECT_EQ(buffer[n], 0) << "spare byte after the encoding";
        out.assign(buffer, buffer + n);
        std::free(buffer);
    }
    return out;
}

// Decodes from an exactly sized heap copy so ASan sees any read past the end.
int decodeExact(ParameterRecord& r, const Bytes& bytes)
{
    // malloc(0) may return null, so an empty input still gets one byte while the length passed is
    // 0.
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty())
        std::memcpy(copy, bytes.data(), bytes.size());
    int result = decode(r, copy, static_cast<int>(bytes.size()));
    std::free(copy);
    return result;
}

// The 19 bytes that the mixed fixture below encodes to; later tests decode them and compare
// against them under another locale.
const Bytes kExample19 = {0x07, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x41, 0x42, 0x00,
                          0x35, 0x3B, 0x2D, 0x31, 0x3B, 0x32, 0x2E, 0x35, 0x3B};

} // namespace

TEST(ParameterRecordCodec, EncodesTheReferenceExamples)
{
    // One integer 0 gives five bytes; one empty string gives flags, count and a lone NUL.
    Fixture one({}, {0}, {});
    EXPECT_EQ(encodeToBytes(one.record), (Bytes{0x02, 0x00, 0x01, 0x30, 0x3B}));

    Fixture mixed({"AB"}, {5, -1}, {2.5});
    EXPECT_EQ(encodeToBytes(mixed.record), kExample19);

    Fixture emptyString({""}, {}, {});
    EXPECT_EQ(encodeToBytes(emptyString.record), (Bytes{0x01, 0x00, 0x01, 0x00}));
}

TEST(ParameterRecordCodec, EmptyRecordEncodesToNothingAndLeavesOutUntouched)
{
    ParameterRecord empty;
    uint8_t sentinel = 0;
    uint8_t* out = &sentinel;
    // A record with no lists encodes to length 0, and out keeps pointing at the sentinel, so
    // nothing is allocated.
    EXPECT_EQ(encode(empty, &out), 0);
    EXPECT_EQ(out, &sentinel);
}

TEST(ParameterRecordCodec, EmptyInputsDecodeToAnEmptyRecord)
{
    // Given: no bytes, a zero flags byte, and only the ignored bits 3-7.
    for (const Bytes& input : {Bytes{}, Bytes{0x00}, Bytes{0xF8, 0x00, 0x01}}) {
        ParameterRecord r;
        // A stale count and a dummy non-null pointer must both be replaced by the empty result.
        r.integerCount = 7;
        r.integers = reinterpret_cast<int32_t*>(0x1);
        EXPECT_EQ(decodeExact(r, input), 1);
        EXPECT_EQ(r.integerCount, 0);
        EXPECT_EQ(r.integers, nullptr);
        EXPECT_EQ(r.stringCount, 0);
        EXPECT_EQ(r.realCount, 0);
    }
}

TEST(ParameterRecordCodec, DecodesTheNineteenByteExampleAndKeepsTheHeader)
{
    ParameterRecord r;
    // Header fields are preset to show that decode writes only the three lists and their counts.
    r.object = 12;
    r.service = 302;
    r.status = 3;
    r.requestId = 99;
    ASSERT_EQ(decodeExact(r, kExample19), 1);
    EXPECT_EQ(r.object, 12);
    EXPECT_EQ(r.service, 302);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.requestId, 99u);
    ASSERT_EQ(r.stringCount, 1);
    EXPECT_STREQ(r.strings[0], "AB");
    ASSERT_EQ(r.integerCount, 2);
    EXPECT_EQ(r.integers[0], 5);
    EXPECT_EQ(r.integers[1], -1);
    ASSERT_EQ(r.realCount, 1);
    EXPECT_EQ(r.reals[0], 2.5);
    // freeLists releases the decoded lists and nulls their pointers.
    freeLists(r);
    EXPECT_EQ(r.strings, nullptr);
}

TEST(ParameterRecordCodec, RoundTripKeepsIntegersAndSixDigitsOfReals)
{
    // Integers survive exactly, INT_MIN and INT_MAX included, while reals keep six significant
    // digits: 123.456789 is written 123.457 and decodes to 123.457, and 1000000.0 becomes 1E+06.
    Fixture f({"", "x", "Grenzwert"}, {INT_MIN, INT_MAX, 0}, {123.456789, 0.5, 1000000.0, -1e-10});
    Bytes bytes = encodeToBytes(f.record);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("-2147483648;2147483647;0;123.457;0.5;1E+06;-1E-10;"), std::string::npos) << text;

    ParameterRecord r;
    ASSERT_EQ(decodeExact(r, bytes), 1);
    ASSERT_EQ(r.stringCount, 3);
    EXPECT_STREQ(r.strings[0], "");
    EXPECT_STREQ(r.strings[1], "x");
    EXPECT_STREQ(r.strings[2], "Grenzwert");
    ASSERT_EQ(r.integerCount, 3);
    EXPECT_EQ(r.integers[0], INT_MIN);
    EXPECT_EQ(r.integers[1], INT_MAX);
    ASSERT_EQ(r.realCount, 4);
    EXPECT_EQ(r.reals[0], 123.457);
    EXPECT_EQ(r.reals[2], 1000000.0);
    EXPECT_EQ(r.reals[3], -1e-10);
    freeLists(r);
}

TEST(ParameterRecordCodec, RealTextsMatchTheCLibrarysUpperCaseG)
{
    // The encoder formats without the C library; the bytes must be the same.
    const double values[] = {0.0, -0.0, 1.0, 0.1, 1e-5, 1e-4, 123456.0, 1234567.0, 1e300, -2.5e-300,
                             5e-324, 1.0 / 0.0, -1.0 / 0.0, 99999.95, 0.000123456789};
    for (double v : values) {
        Fixture f({}, {}, {v});
        Bytes bytes = encodeToBytes(f.record);
        char expected[32];
        // The expected text is %G plus the ';' separator. %G switches to exponent form below 1e-4
        // and at about 1e6 (1e-5 gives 1E-05, 1e-4 gives 0.0001, 1234567 gives 1.23457E+06), so
        // both sides of each switch are listed along with signed zero, a subnormal and both
        // infinities.
        std::snprintf(expected, sizeof expected, "%G;", v);
        ASSERT_GE(bytes.size(), 3u);
        // Offset 3 skips the flags byte and the two count bytes, leaving only the real's text.
        EXPECT_EQ(std::string(bytes.begin() + 3, bytes.end()), expected) << v;
    }
}

TEST(ParameterRecordCodec, DecodeFollowsTheLenientNumberRules)
{
    struct Case {
        const char* numbers; // after flags 02, count 00 02
        int32_t first, second;
    } cases[] = {
        {"12;34;", 12, 34},
        {"  -7;+8;", -7, 8},        // leading blanks and signs
        {"5,6;", 5, 6},             // any one character ends a number
        {"x9;", 0, 9},              // unparsable: 0, and reading goes on one character further
        {"99999999999;-99999999999;", INT_MAX, INT_MIN}, // saturates like a 32-bit conversion
    };
    for (const auto& c : cases) {
        // Flags 0x02 with a count of 2, so each case's text must yield exactly two integers.
        Bytes bytes = {0x02, 0x00, 0x02};
        bytes.insert(bytes.end(), c.numbers, c.numbers + std::strlen(c.numbers));
        ParameterRecord r;
        ASSERT_EQ(decodeExact(r, bytes), 1) << c.numbers;
        ASSERT_EQ(r.integerCount, 2);
        EXPECT_EQ(r.integers[0], c.first) << c.numbers;
        EXPECT_EQ(r.integers[1], c.second) << c.numbers;
        freeLists(r);
    }
}

TEST(ParameterRecordCodec, IgnoresFlagBitsThreeToSevenAndAbsentLists)
{
    ParameterRecord r;
    // 0xFA has bits 3 to 7 set and, of the low bits, only 0x02, so only the integer list is read;
    // the other lists stay null with count 0.
    const Bytes bytes = {0xFA, 0x00, 0x01, 0x34, 0x32, 0x3B};
    ASSERT_EQ(decodeExact(r, bytes), 1);
    ASSERT_EQ(r.integerCount, 1);
    EXPECT_EQ(r.integers[0], 42);
    EXPECT_EQ(r.stringCount, 0);
    EXPECT_EQ(r.strings, nullptr);
    EXPECT_EQ(r.realCount, 0);
    EXPECT_EQ(r.reals, nullptr);
    freeLists(r);
}

TEST(ParameterRecordCodec, EveryTruncationFailsOrParsesWithinTheBuffer)
{
    Fixture f({"AB", ""}, {5, -1, 123456}, {2.5, 1e-7});
    const Bytes full = encodeToBytes(f.record);
    // Tries every proper prefix of a full encoding; n = 0 is the empty input, which decodes to an
    // empty record.
    for (size_t n = 0; n < full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
        ParameterRecord r;
        int result = decodeExact(r, cut);
        if (n == 0) {
            EXPECT_EQ(result, 1);
            continue;
        }
        if (result == 1) {
            // Only a last real cut to "1E" or "1E-" still parses, leniently, as 1.
            EXPECT_GE(n, full.size() - 4) << "length " << n;
            ASSERT_EQ(r.realCount, 2);
            EXPECT_EQ(r.reals[1], 1.0);
            freeLists(r);
            continue;
        }
        // Any other prefix must fail with -1 and leave no list allocated.
        EXPECT_EQ(result, -1) << "length " << n;
        EXPECT_EQ(r.strings, nullptr);
        EXPECT_EQ(r.integers, nullptr);
        EXPECT_EQ(r.reals, nullptr);
    }
}

TEST(ParameterRecordCodec, RejectsCountsAndTextsRunningPastTheLength)
{
    const Bytes cases[] = {
        {0x01, 0x00},                         // count cut short
        {0x01, 0x00, 0x02, 0x41, 0x00, 0x42}, // second string without NUL
        {0x02, 0xFF, 0xFF, 0x31, 0x3B},       // 65535 integers announced, one present
        {0x02, 0x00, 0x01, 0x20, 0x20},       // only blanks up to the end
        {0x04, 0x00, 0x01, 0x31, 0x2E, 0x35}, // real without its separator
    };
    for (const auto& bytes : cases) {
        ParameterRecord r;
        EXPECT_EQ(decodeExact(r, bytes), -1);
        // A failed decode also leaves every count at zero.
        EXPECT_EQ(r.stringCount + r.integerCount + r.realCount, 0);
    }
}

TEST(ParameterRecordCodec, EncodingBeyondTheSigned16BitLimitFails)
{
    std::string big(32767 - 4, 'a'); // flags + count + text + NUL = 32767
    Fixture fits({big}, {}, {});
    int result = 0;
    Bytes bytes = encodeToBytes(fits.record, &result);
    // 32763 characters plus flags, count and NUL reach exactly 32767, the largest signed 16-bit
    // value, which is still accepted.
    EXPECT_EQ(result, 32767);

    // One character more needs 32768 bytes: encode returns -1 and out stays null.
    Fixture tooLong({big + "a"}, {}, {});
    uint8_t* out = nullptr;
    EXPECT_EQ(encode(tooLong.record, &out), -1);
    EXPECT_EQ(out, nullptr);

    // 70000 entries cannot be counted in 16 bits (at most 65535), so this encode fails as well.
    std::vector<int32_t> many(70000, 1);
    Fixture tooMany({}, many, {});
    EXPECT_EQ(encode(tooMany.record, &out), -1);
}

TEST(ParameterRecordCodec, CopyListsIsDeepAndLeavesTheTargetHeader)
{
    Fixture f({"one", "", "three"}, {1, 2}, {0.25});
    ParameterRecord target;
    target.object = 4;
    target.service = 640;
    target.requestId = 17;
    // copyLists returns 1 and replaces only the target's lists.
    ASSERT_EQ(copyLists(target, f.record), 1);
    // Changing the source after the copy must not show in the target, which proves a deep copy.
    f.texts[0][0] = 'X';
    f.ints[0] = 9;
    EXPECT_EQ(target.object, 4);
    EXPECT_EQ(target.service, 640);
    EXPECT_EQ(target.requestId, 17u);
    ASSERT_EQ(target.stringCount, 3);
    EXPECT_STREQ(target.strings[0], "one");
    EXPECT_STREQ(target.strings[1], "");
    EXPECT_STREQ(target.strings[2], "three");
    // The string list is one block: the characters follow the pointer table.
    EXPECT_EQ(reinterpret_cast<char*>(target.strings + 3), target.strings[0]);
    EXPECT_EQ(target.integers[0], 1);
    EXPECT_EQ(target.reals[0], 0.25);
    freeLists(target);
    EXPECT_EQ(target.integers, nullptr);
    EXPECT_EQ(target.reals, nullptr);
}

TEST(ParameterRecordCodec, AllocateListsFollowsTheCountsAndFailsCleanly)
{
    ParameterRecord r;
    r.integerCount = 3;
    // With only integerCount set, only the integer list is allocated.
    ASSERT_EQ(allocateLists(r, 0), 1);
    EXPECT_NE(r.integers, nullptr);
    EXPECT_EQ(r.strings, nullptr);
    EXPECT_EQ(r.reals, nullptr);
    freeLists(r);

    ParameterRecord bad;
    bad.stringCount = 1;
    bad.realCount = -1;
    // A negative count makes allocateLists return 0, and the string list it could have allocated
    // stays null.
    EXPECT_EQ(allocateLists(bad, 4), 0);
    EXPECT_EQ(bad.strings, nullptr);
}

TEST(ParameterRecordCodec, GermanProcessLocaleDoesNotChangeTheBytes)
{
    Fixture f({"AB"}, {5, -1}, {2.5});
    const Bytes before = encodeToBytes(f.record);
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    // Switches to a locale whose decimal separator is a comma; if encode or decode used
    // locale-aware formatting, 2.5 would come out differently.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale installed";
    Bytes during = encodeToBytes(f.record);
    ParameterRecord r;
    int result = decodeExact(r, kExample19);
    // The locale is restored before any assertion, since a failing ASSERT returns early and would
    // leave the process switched.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(during, before);
    EXPECT_EQ(before, kExample19);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(r.reals[0], 2.5);
    freeLists(r);
}
