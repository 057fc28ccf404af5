// orbsim's own record codec: the documented encodings, round trips and the
// strict decode of what a client sends.
#include <gtest/gtest.h>

#include <climits>

#include "sim/system_record.h"

namespace orb::sim {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(SystemRecord, EncodesTheDocumentedExamples)
{
    struct Case {
        SimRecord record;
        Bytes bytes;
    } cases[] = {
        {SimRecord{{}, {0}, {}}, {0x02, 0x00, 0x01, 0x30, 0x3B}},
        {SimRecord{{"AB"}, {5, -1}, {2.5}},
         {0x07, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x41, 0x42, 0x00, 0x35, 0x3B, 0x2D, 0x31, 0x3B, 0x32, 0x2E,
          0x35, 0x3B}},
        {SimRecord{{""}, {}, {}}, {0x01, 0x00, 0x01, 0x00}},
        {SimRecord{}, {}},
    };
    for (const Case& c : cases) {
        Bytes out;
        ASSERT_TRUE(encodeRecord(c.record, out));
        EXPECT_EQ(out, c.bytes);
        SimRecord back{{"x"}, {1}, {1}};
        ASSERT_TRUE(decodeRecord(c.bytes.data(), c.bytes.size(), back));
        EXPECT_EQ(back, c.record);
    }
}

TEST(SystemRecord, RealsTravelWithSixDigitsAndIntegersWhole)
{
    Bytes out;
    ASSERT_TRUE(encodeRecord(SimRecord{{}, {INT32_MIN}, {123.456789, 1000000, 0.5}}, out));
    EXPECT_EQ(std::string(out.begin() + 5, out.end()), "-2147483648;123.457;1E+06;0.5;");
    SimRecord back;
    ASSERT_TRUE(decodeRecord(out.data(), out.size(), back));
    EXPECT_EQ(back.integers[0], INT32_MIN);
    EXPECT_DOUBLE_EQ(back.reals[0], 123.457);
    EXPECT_DOUBLE_EQ(back.reals[1], 1e6);
}

TEST(SystemRecord, DecodeRefusesWhatRunsPastOrBreaksTheFormat)
{
    const std::vector<Bytes> bad = {
        {0x02, 0x00},                         // count cut short
        {0x01, 0x00, 0x02, 0x41, 0x00, 0x42}, // second string has no NUL
        {0x02, 0x00, 0x02, 0x31, 0x3B},       // one integer short
        {0x02, 0x00, 0x01, 0x31},             // no ";"
        {0x02, 0x00, 0x01, 0x31, 0x78, 0x3B}, // not a number
        {0x02, 0x00, 0x01, 0x2B, 0x2D, 0x34, 0x3B}, // "+-4": two signs
        {0x02, 0x00, 0x01, 0x31, 0x3B, 0x00}, // bytes behind the last list
        {0x04, 0x00, 0x01, 0x3B},             // empty real
    };
    for (const Bytes& b : bad) {
        SimRecord r{{"keep"}, {}, {}};
        EXPECT_FALSE(decodeRecord(b.data(), b.size(), r)) << hexText(b);
        EXPECT_TRUE(r.empty());
    }
    // Flag bits 3-7 mean nothing.
    const Bytes high{0xFA, 0x00, 0x01, 0x37, 0x3B};
    SimRecord r;
    ASSERT_TRUE(decodeRecord(high.data(), high.size(), r));
    EXPECT_EQ(r.integers, std::vector<int32_t>{7});
}

TEST(SystemRecord, EncodingLongerThanTheSystemCarriesIsRefused)
{
    SimRecord big;
    big.strings.assign(200, std::string(200, 'x'));
    Bytes out;
    EXPECT_FALSE(encodeRecord(big, out));
}

} // namespace
} // namespace orb::sim
