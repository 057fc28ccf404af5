/*
 * Builds the logger's requests and parses its replies. Every message starts with a zero byte and
 * the command code, multi-byte fields are big-endian, and a reply continues with a status byte. A
 * parser returns false for a message that is not a well-formed reply to its command. It returns
 * true with only the status set when the status is not Ok, so callers can tell a refusal from an
 * unreadable reply. Counted entries and records stop at the first one that does not fit.
 */
#include "tracepull/logger_protocol.h"

#include <algorithm>
#include <bit>
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace orb {
namespace {

// Reads the two command bytes and the status byte of any reply.
bool readReplyStart(ByteReader& r, uint8_t command, uint8_t& status)
{
    uint8_t zero, cmd;
    // Short-circuiting reads the status only after both leading bytes have matched, so a reply to
    // another command fails here and its parser returns false.
    return r.u8(zero) && r.u8(cmd) && zero == 0 && cmd == command && r.u8(status);
}

} // namespace

bool isReplyTo(const uint8_t* message, std::size_t length, uint8_t command)
{
    // The length check comes first, so a null or one-byte message is never indexed past its end.
    return message && length >= 2 && message[0] == 0 && message[1] == command;
}

std::array<uint8_t, 2> buildListRequest()
{
    return {0x00, LoggerCommand::ListSensors};
}

std::array<uint8_t, kBlockRequestSize> buildBlockRequest(uint8_t sensorNumber, uint16_t maxRecords,
                                                         uint32_t resumePosition, uint16_t resumeValue)
{
    // The fields 1 + 1 + 1 + 2 + 4 + 2 fill exactly the 11 bytes of kBlockRequestSize, so the
    // writer never runs out of room.
    std::array<uint8_t, kBlockRequestSize> request{};
    ByteWriter w(request.data(), request.size());
    w.u8(0x00);
    w.u8(LoggerCommand::ReadBlock);
    w.u8(sensorNumber);
    w.u16be(maxRecords);
    w.u32be(resumePosition);
    w.u16be(resumeValue);
    return request;
}

std::vector<uint8_t> buildRestartRequest(const std::vector<uint8_t>& sensorNumbers)
{
    // The count travels in a single byte: 300 numbers give a count of 255 and a 258-byte request,
    // with the last 45 numbers dropped.
    const std::size_t n = std::min(sensorNumbers.size(), kMaxRestartSensors);
    std::vector<uint8_t> out;
    out.reserve(3 + n);
    out.push_back(0x00);
    out.push_back(LoggerCommand::RestartLogging);
    out.push_back(static_cast<uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(sensorNumbers[i]);
    return out;
}

bool parseSensorListReply(const uint8_t* message, std::size_t length, SensorListReply& out)
{
    out = SensorListReply{};
    ByteReader r(message, length);
    if (!readReplyStart(r, LoggerCommand::ListSensors, out.status))
        return false;
    if (out.status != LoggerStatus::Ok)
        return true;
    if (!r.u16be(out.announced))
        return false;
    // An absurd count cannot make us reserve more than the bytes could hold.
    out.entries.reserve(std::min<std::size_t>(out.announced, r.remaining() / 8));
    for (uint16_t i = 0; i < out.announced; ++i) {
        SensorEntry e;
        if (!(r.u8(e.number) && r.u32be(e.valueCount) && r.cstring(e.model) && r.cstring(e.serial)
              && r.cstring(e.name))) {
            out.truncated = true;
            break;
        }
        out.entries.push_back(std::move(e));
    }
    return true;
}

bool parseBlockReply(const uint8_t* message, std::size_t length, BlockReply& out)
{
    // Fields are reset one by one rather than replaced. Labels keep their previous text when a
    // reply carries none, so only hasLabels tells whether they are new.
    out.status = 0;
    out.hasLabels = false;
    out.records.clear();
    out.truncated = false;
    ByteReader r(message, length);
    if (!readReplyStart(r, LoggerCommand::ReadBlock, out.status))
        return false;
    if (out.status != LoggerStatus::Ok)
        return true;
    uint8_t labelFlag, lastFlag;
    if (!r.u8(labelFlag))
        return false;
    out.hasLabels = labelFlag != 0;
    if (out.hasLabels && !(r.cstring(out.labels[0]) && r.cstring(out.labels[1]) && r.cstring(out.labels[2])))
        return false;
    if (!(r.u16be(out.recordCount) && r.u32be(out.storedValue) && r.u32be(out.resumePosition)
          && r.u16be(out.resumeValue) && r.u8(lastFlag)))
        return false;
    out.lastBlock = lastFlag != 0;
    out.records.reserve(std::min<std::size_t>(out.recordCount, r.remaining() / kRecordSize));
    for (uint16_t i = 0; i < out.recordCount; ++i) {
        uint8_t states;
        uint32_t minutes, bits1, bits2;
        // Each record is 1 + 3 + 4 + 4 = 12 bytes, matching kRecordSize. The two 32-bit words hold
        // float bit patterns, which bit_cast reinterprets after the big-endian read.
        if (!(r.u8(states) && r.u24be(minutes) && r.u32be(bits1) && r.u32be(bits2))) {
            out.truncated = true;
            break;
        }
        LoggedRecord rec;
        rec.states = states;
        rec.minutes = minutes;
        rec.value1 = std::bit_cast<float>(bits1);
        rec.value2 = std::bit_cast<float>(bits2);
        out.records.push_back(rec);
    }
    return true;
}

bool parseRestartReply(const uint8_t* message, std::size_t length, uint8_t& status)
{
    ByteReader r(message, length);
    return readReplyStart(r, LoggerCommand::RestartLogging, status);
}

} // namespace orb
