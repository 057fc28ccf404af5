#include "link/message_framer.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

using orb::MessageFramer;

namespace {

// Feeds the stream in chunks of the given sizes (cycled), reading ahead while
// a message is held when asked to, and returns the messages handed out.
std::vector<std::string> deliver(MessageFramer& f, const std::string& stream, const std::vector<size_t>& chunks,
                                 bool readAhead)
{
    std::vector<std::string> out;
    size_t at = 0;
    size_t next = 0;
    const auto chunk = [&](size_t room) { return std::min({chunks[next++ % chunks.size()], room, stream.size() - at}); };
    for (;;) {
        if (f.takeWholeMessage()) {
            const uint8_t* p = nullptr;
            const uint32_t n = f.message(&p);
            out.emplace_back(reinterpret_cast<const char*>(p), n);
            if (readAhead && f.wantsReadAhead() && at < stream.size()) {
                const size_t n = chunk(MessageFramer::kBufferSize);
                std::memcpy(f.aheadSpace(), stream.data() + at, n);
                f.aheadAdded(static_cast<uint32_t>(n));
                at += n;
            }
            f.release();
            continue;
        }
        if (at == stream.size() || f.room() == 0)
            return out;
        const size_t n = chunk(f.room());
        std::memcpy(f.space(), stream.data() + at, n);
        f.added(static_cast<uint32_t>(n));
        at += n;
    }
}

std::string framed(const MessageFramer& f, const std::string& payload)
{
    uint8_t out[MessageFramer::kBufferSize];
    const uint32_t n = f.frame(reinterpret_cast<const uint8_t*>(payload.data()),
                               static_cast<uint32_t>(payload.size()), out);
    return std::string(reinterpret_cast<const char*>(out), n);
}

} // namespace

// Given messages (an empty one among them) framed by the send side, when the
// stream arrives cut anywhere, with or without read-ahead, then the same
// non-empty messages come out in order.
TEST(MessageFramer, CutStreamsDeliverTheSameMessages)
{
    for (const bool longPrefix : {false, true}) {
        MessageFramer f(longPrefix);
        const std::vector<std::string> sent = {"ab", "", std::string(255, 'x'), "c"};
        std::string stream;
        for (const std::string& m : sent)
            stream += framed(f, m);
        const std::vector<std::string> expected = {"ab", std::string(255, 'x'), "c"};
        for (const std::vector<size_t>& cuts : std::vector<std::vector<size_t>>{{1}, {2, 3}, {7}, {4096}})
            for (const bool ahead : {false, true}) {
                f.reset();
                EXPECT_EQ(deliver(f, stream, cuts, ahead), expected)
                    << "prefix " << longPrefix << " cut " << cuts[0] << " ahead " << ahead;
            }
    }
}

// Given a payload the prefix cannot carry, the send side refuses it; given an
// announced length the buffer cannot hold, the receive side has no room left
// once the buffer is full instead of running past it.
TEST(MessageFramer, OversizedMessagesAreRefusedOnBothSides)
{
    MessageFramer shortPrefix(false);
    uint8_t out[MessageFramer::kBufferSize];
    const std::string big(256, 'y');
    EXPECT_EQ(shortPrefix.frame(reinterpret_cast<const uint8_t*>(big.data()), 256, out), 0u);

    MessageFramer f(true);
    const std::string stream = std::string("\x00\x00\x10\x00", 4) + std::string(5000, 'z');
    EXPECT_TRUE(deliver(f, stream, {1000}, false).empty());
    EXPECT_EQ(f.room(), 0u);
    EXPECT_EQ(f.held(), MessageFramer::kBufferSize);
}

// Given a partial message when the gap passes, dropping it leaves the next
// message whole.
TEST(MessageFramer, DroppedPartialMessageLeavesTheNextWhole)
{
    MessageFramer f(false);
    const std::string partial = std::string("\x05") + "ab";
    std::memcpy(f.space(), partial.data(), partial.size());
    f.added(static_cast<uint32_t>(partial.size()));
    EXPECT_FALSE(f.takeWholeMessage());
    f.dropHeld();
    EXPECT_EQ(deliver(f, framed(f, "next"), {3}, false), std::vector<std::string>{"next"});
}
