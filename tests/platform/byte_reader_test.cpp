/*
 * Tests the big-endian ByteReader and ByteWriter over fixed byte ranges. Each multi-byte read or
 * write either completes whole or does nothing, and a failure sticks, so later calls on the same
 * object also do nothing. The reader and the writer are checked separately, then together in a
 * round trip where the writer's vector output is read back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

using namespace orb;

TEST(ByteReader, ReadsBigEndianAndFailsForGoodPastTheEnd)
{
    // Ten bytes: the 2 for u16be, 4 for u32be and 3 for u24be leave exactly one byte, so the next
    // two-byte read is the first that cannot fit.
    const uint8_t bytes[] = {0x12, 0x34, 0x00, 0x01, 0x00, 0x01, 0xAB, 0xCD, 0xEF, 0x07};
    ByteReader in(bytes, sizeof bytes);
    EXPECT_EQ(in.u16be(), 0x1234);
    EXPECT_EQ(in.u32be(), 0x00010001u);
    uint32_t u24 = 0;
    EXPECT_TRUE(in.u24be(u24));
    EXPECT_EQ(u24, 0xABCDEFu);
    uint16_t kept = 0x5555;
    EXPECT_FALSE(in.u16be(kept)); // one byte left: fails and writes nothing
    EXPECT_EQ(kept, 0x5555);
    EXPECT_FALSE(in.ok());
    // After the failure, remaining reports zero even though one byte was never consumed.
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(in.u8(), 0); // the byte that was left is not read after a failure
    // The position stays at 2 + 4 + 3 = 9, where the failed read began.
    EXPECT_EQ(in.position(), 9u);
}

TEST(ByteReader, TextsMustEndWithinTheBytes)
{
    const uint8_t bytes[] = {'a', 'b', 0, 0, 'c'};
    ByteReader in(bytes, sizeof bytes);
    // third is preset so the test can show that a failed cstring leaves its output untouched.
    std::string first, second, third = "kept";
    EXPECT_TRUE(in.cstring(first));
    // This read starts at the lone zero byte, so it succeeds with an empty string.
    EXPECT_TRUE(in.cstring(second));
    EXPECT_FALSE(in.cstring(third)); // "c" has no NUL
    EXPECT_EQ(first, "ab");
    EXPECT_EQ(second, "");
    EXPECT_EQ(third, "kept");
    EXPECT_FALSE(in.ok());
}

TEST(ByteReader, BytesAndNegativeOrMissingLengthsReadNothing)
{
    const uint8_t bytes[] = {1, 2, 3};
    const uint8_t* p = nullptr;
    ByteReader in(bytes, 3u);
    EXPECT_TRUE(in.bytes(2, p));
    // bytes hands back a pointer into the caller's array itself, and the reader moves past those
    // two bytes.
    EXPECT_EQ(p, bytes);
    EXPECT_FALSE(in.bytes(2, p));

    // A negative length is treated as no data, as is a null pointer with a nonzero length below.
    ByteReader negative(bytes, -1);
    EXPECT_EQ(negative.remaining(), 0u);
    EXPECT_FALSE(negative.bytes(1, p));
    ByteReader none(nullptr, 3);
    EXPECT_EQ(none.remaining(), 0u);
}

TEST(ByteWriter, FixedBufferRefusesToPassItsEndForGood)
{
    // Five bytes take the u16be and the u24be exactly, so the first u8 is the first write that
    // overflows.
    uint8_t out[5] = {};
    ByteWriter w(out, sizeof out);
    w.u16be(0xC0C1);
    w.u24be(0x010203);
    w.u8(0xFF); // does not fit
    w.u8(0xEE); // and nothing is written after the failure
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.length(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0xC0, 0xC1, 0x01, 0x02, 0x03}));

    uint8_t small[3] = {};
    ByteWriter partial(small, sizeof small);
    partial.u32be(0x01020304); // a number that does not fit writes none of its bytes
    EXPECT_EQ(partial.length(), 0u);
    EXPECT_EQ(small[0], 0);
}

TEST(ByteWriter, AppendsToAVectorAndReadsBack)
{
    // The vector starts with one byte to show that the writer appends; length counts only its own
    // bytes, hence size() - 1.
    std::vector<uint8_t> out = {0x99};
    ByteWriter w(out);
    w.u8(1);
    w.u16be(0x0203);
    w.u24be(0x040506);
    w.u32be(0x0708090A);
    w.cstring("xy");
    // text writes no terminating zero, so "z" reads back as a single u8 and nothing remains after
    // it.
    w.text("z");
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(w.length(), out.size() - 1);

    ByteReader in(out.data() + 1, out.size() - 1);
    uint32_t u24 = 0;
    std::string text;
    EXPECT_EQ(in.u8(), 1);
    EXPECT_EQ(in.u16be(), 0x0203);
    EXPECT_TRUE(in.u24be(u24));
    EXPECT_EQ(u24, 0x040506u);
    EXPECT_EQ(in.u32be(), 0x0708090Au);
    EXPECT_TRUE(in.cstring(text));
    EXPECT_EQ(text, "xy");
    EXPECT_EQ(in.u8(), 'z');
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_TRUE(in.ok());
}
