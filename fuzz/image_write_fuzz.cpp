// Fuzz target: the configuration transfer on the caller's thread. With bit 0
// of the first byte clear, the rest is an image walked entry by entry as the
// write does (length high byte first or low byte first): every entry handed
// on must lie within the image and encode again unless its numbers grow past
// the longest encoding when written out. With bit 0 set, the read asks for
// records that the scripted client answers from the rest; the image it builds
// is then written back, every record of it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/service_client.h"
#include "fieldbus/parameter_record.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/scripted_client.h"
#include "setkeep/config_transfer.h"

namespace {

// The encoded length the codec would give, measured on its own: the lists'
// texts, each number as text with its separator, the flag byte and counts.
long long encodedLength(const orb::ParameterRecord& r)
{
    long long n = 1;
    if (r.stringCount > 0) {
        n += 2;
        for (int32_t i = 0; i < r.stringCount; ++i)
            n += static_cast<long long>(r.strings[i] ? std::strlen(r.strings[i]) : 0) + 1;
    }
    if (r.integerCount > 0)
        n += 2 + r.integerCount;
    for (int32_t i = 0; i < r.integerCount; ++i)
        n += static_cast<long long>(std::to_string(r.integers[i]).size());
    if (r.realCount > 0)
        n += 2;
    for (int32_t i = 0; i < r.realCount; ++i) {
        char text[64];
        n += std::snprintf(text, sizeof text, "%G", r.reals[i]) + 1;
    }
    return n;
}

// Accepts every record; the walk is what is under test.
class AcceptingClient final : public orb::ServiceClient {
public:
    int requestWithReply(const orb::ParameterRecord& request, orb::ParameterRecord& reply, uint32_t) override
    {
        uint8_t* encoded = nullptr;
        const int n = orb::encode(request, &encoded);
        std::free(encoded);
        // An entry whose numbers grow past the longest encoding when written
        // out cannot go out; the write fails there, cleanly.
        if (n < 0 && encodedLength(request) <= orb::kMaxEncodedLength)
            std::abort(); // a decoded entry must encode again
        ++accepted;
        reply = orb::ParameterRecord{};
        reply.status = 0;
        return 1;
    }
    int requestWithoutReply(const orb::ParameterRecord&, uint32_t) override { return 1; }
    void releaseReply(orb::ParameterRecord& reply) override { orb::freeLists(reply); }
    int accepted = 0;
};

class KeepImage final : public orb::TransferCallback {
public:
    void onRecordDone(int count) override { records = count; }
    void onWriteFailed() override {}
    void onWriteDone() override {}
    void onReadFailed() override {}
    void onImageRead(const uint8_t* bytes, size_t length) override { image.assign(bytes, bytes + length); }
    int records = 0;
    std::vector<uint8_t> image;
};

class Records final : public orb::RecordSink {
public:
    void addSensorRecord(const orb::ParameterRecord&) override { ++count; }
    void addOutputRecord(const orb::ParameterRecord&) override { ++count; }
    int count = 0;
};

// Whether every entry of an image as the read writes it (high byte first)
// is one the write reads the same way.
bool walksAsWritten(const std::vector<uint8_t>& image)
{
    for (size_t at = 0; at + 2 <= image.size();) {
        const size_t n = static_cast<size_t>(image[at]) << 8 | image[at + 1];
        if (n > 0x4000)
            return false;
        at += 2 + n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    fuzz::Input in(data, size);
    const uint8_t control = in.u8();
    AcceptingClient writer;
    orb::ConfigTransfer write(writer, [] { return true; });

    if (!(control & 1)) {
        const uint8_t* image = nullptr;
        const size_t length = in.rest(image);
        write.runWrite(image, length);
        return 0;
    }

    fuzz::ScriptedClient reader(in);
    orb::ConfigTransfer read(reader, [] { return true; });
    KeepImage kept;
    Records records;
    read.setCallback(&kept);
    read.setReportSink(&records);
    read.runRead();
    if (kept.image.empty())
        return 0;
    KeepImage written;
    write.setCallback(&written);
    write.runWrite(kept.image.data(), kept.image.size());
    // Entries longer than 0x4000 bytes read back low byte first: only
    // shorter ones are sure to come back as they went.
    if (walksAsWritten(kept.image) && writer.accepted != kept.records)
        std::abort();
    return 0;
}
