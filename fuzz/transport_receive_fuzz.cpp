// Fuzz target: the transport's framing without a socket. The first byte
// picks the length prefix (bit 0), whether the stream is built by the send
// side from payloads (bit 1) and whether messages are read ahead while held
// as the receive thread does (bit 2); a count byte and that many chunk sizes
// follow (a size of 0 lets the segment gap pass), then the stream. Every
// message handed out must fit the prefix's limit and lie within the buffer,
// and what the send side framed must come out unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "link/message_framer.h"

namespace {

using orb::MessageFramer;

struct Payload {
    const uint8_t* bytes;
    uint32_t length;
};

// The stream the send side makes of payloads, each behind a two-byte length.
std::vector<uint8_t> framedStream(const MessageFramer& framer, fuzz::Input& in, std::vector<Payload>& sent)
{
    std::vector<uint8_t> stream;
    static uint8_t out[MessageFramer::kBufferSize];
    while (!in.empty()) {
        const uint32_t wanted = in.u16() % (framer.maxPayload() + 2);
        const uint8_t* bytes = nullptr;
        const uint32_t length = static_cast<uint32_t>(in.take(wanted, bytes));
        const uint32_t total = framer.frame(bytes, length, out);
        if (length > framer.maxPayload()) {
            if (total != 0)
                std::abort(); // a payload the prefix cannot carry must be refused
            continue;
        }
        if (total != framer.headerSize() + length || framer.frameLength(out) != total)
            std::abort();
        stream.insert(stream.end(), out, out + total);
        if (length > 0)
            sent.push_back({bytes, length});
    }
    return stream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    fuzz::Input in(data, size);
    const uint8_t control = in.u8();
    static MessageFramer* framers[2] = {new MessageFramer(false), new MessageFramer(true)};
    MessageFramer& framer = *framers[control & 1];
    framer.reset();
    const bool readAhead = (control & 4) != 0;

    const uint8_t* cuts = nullptr;
    const size_t cutCount = in.take(in.u8(), cuts);

    std::vector<Payload> sent;
    std::vector<uint8_t> built;
    const uint8_t* stream = nullptr;
    size_t streamLength = 0;
    if (control & 2) {
        built = framedStream(framer, in, sent);
        stream = built.data();
        streamLength = built.size();
    } else {
        streamLength = in.rest(stream);
    }

    size_t at = 0;
    size_t cut = 0;
    size_t received = 0;
    bool intact = true;
    const auto nextChunk = [&](size_t room) {
        const size_t wanted = cutCount > 0 ? cuts[cut++ % cutCount] : 64;
        return std::min({wanted, room, streamLength - at});
    };
    for (int steps = 0; steps < 100000; ++steps) {
        if (framer.takeWholeMessage()) {
            const uint8_t* payload = nullptr;
            const uint32_t n = framer.message(&payload);
            if (n == 0 || n > framer.maxPayload() || !payload)
                std::abort();
            if (control & 2) {
                if (intact && (received >= sent.size() || sent[received].length != n ||
                               std::memcmp(sent[received].bytes, payload, n) != 0))
                    std::abort(); // the framing lost or changed a message
            } else {
                volatile uint8_t sum = 0;
                for (uint32_t i = 0; i < n; ++i)
                    sum = static_cast<uint8_t>(sum + payload[i]); // ASan checks the whole payload
            }
            ++received;
            if (readAhead && framer.wantsReadAhead() && at < streamLength) {
                const size_t chunk = nextChunk(MessageFramer::kBufferSize);
                std::memcpy(framer.aheadSpace(), stream + at, chunk);
                framer.aheadAdded(static_cast<uint32_t>(chunk));
                at += chunk;
            }
            framer.release();
            continue;
        }
        if (at >= streamLength || framer.room() == 0)
            break; // the peer closed, or the stream cannot be framed again
        size_t chunk = nextChunk(framer.room());
        if (chunk == 0) {
            // The segment gap passed: a partial message is dropped; then the
            // stream goes on.
            if (framer.held() > 0)
                intact = false;
            framer.dropHeld();
            chunk = 1;
        }
        std::memcpy(framer.space(), stream + at, chunk);
        framer.added(static_cast<uint32_t>(chunk));
        at += chunk;
    }
    if ((control & 2) && intact && received != sent.size())
        std::abort();
    return 0;
}
