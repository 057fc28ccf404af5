/*
 * Encodes and serves the logger protocol from a LoggerModel. handle() checks the lead byte and
 * dispatches list, block and restart. Each checks its request size and answers with either a
 * three-byte status reply or a full reply. Block replies cut a sensor's records into pieces
 * bounded by the request, the block settings and the maximum message size. They hand out resume
 * positions and values that the next block request must echo; restart empties sensors and bumps
 * their generation, so older resume values are refused.
 */
#include "sim/logger_protocol.h"

#include <algorithm>
#include <bit>
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace orb::sim {

std::vector<uint8_t> statusReply(uint8_t leadByte, uint8_t command, uint8_t status)
{
    return {leadByte, command, status};
}

void appendRecord(std::vector<uint8_t>& out, const LoggedRecord& record)
{
    ByteWriter w(out);
    // One 12-byte record: state1 in the low nibble and state2 in the high one, minutes cut to 24
    // bits, then both floats as raw bits, big-endian.
    w.u8(static_cast<uint8_t>((record.state1 & 0x0F) | (record.state2 & 0x0F) << 4));
    w.u24be(record.minutes & kMaxMinutes);
    w.u32be(std::bit_cast<uint32_t>(record.value1));
    w.u32be(std::bit_cast<uint32_t>(record.value2));
}

std::size_t LoggerService::recordsThatFit(const LoggedSensor& sensor, bool withLabels)
{
    std::size_t header = kBlockReplyFixed;
    if (withLabels)
        for (const std::string& l : sensor.labels)
            header += l.size() + 1;
    // Each label adds its text plus a NUL to the header; a header that leaves no room gives 0
    // records.
    return header >= kMaxLoggerMessage ? 0 : (kMaxLoggerMessage - header) / kLoggedRecordSize;
}

std::vector<uint8_t> LoggerService::handle(const uint8_t* request, std::size_t length)
{
    ByteReader r(request, length);
    uint8_t lead = 0, command = 0;
    if (!r.u8(lead) || !r.u8(command))
        return statusReply(0, 0, LoggerStatus::BadRequest);
    if (lead != 0)
        return statusReply(lead, command, LoggerStatus::BadRequest);
    switch (command) {
    case LoggerCommand::List:
        return list(length);
    case LoggerCommand::Block:
        return block(request, length);
    case LoggerCommand::Restart:
        return restart(request, length);
    default:
        return statusReply(0, command, LoggerStatus::UnknownCommand);
    }
}

std::vector<uint8_t> LoggerService::list(std::size_t length)
{
    if (length != kListRequestSize)
        return statusReply(0, LoggerCommand::List, LoggerStatus::BadRequest);
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.u8(0);
    w.u8(LoggerCommand::List);
    w.u8(LoggerStatus::Ok);
    w.u16be(static_cast<uint16_t>(model_.sensors.size()));
    // Sensors whose data were deleted stay in the list with a count of 0.
    for (const LoggedSensor& s : model_.sensors) {
        w.u8(s.number);
        w.u32be(s.count());
        w.cstring(s.model);
        w.cstring(s.serial);
        w.cstring(s.name);
    }
    return out;
}

std::vector<uint8_t> LoggerService::block(const uint8_t* request, std::size_t length)
{
    if (length != kBlockRequestSize)
        return statusReply(0, LoggerCommand::Block, LoggerStatus::BadRequest);
    ByteReader r(request + 2, length - 2);
    uint8_t number = 0;
    uint16_t wanted = 0, resumeValue = 0;
    uint32_t resumePosition = 0;
    r.u8(number);
    r.u16be(wanted);
    r.u32be(resumePosition);
    r.u16be(resumeValue);
    if (!r.ok() || wanted == 0)
        return statusReply(0, LoggerCommand::Block, LoggerStatus::BadRequest);
    LoggedSensor* sensor = model_.find(number);
    if (!sensor)
        return statusReply(0, LoggerCommand::Block, LoggerStatus::UnknownSensor);

    const BlockSettings& b = model_.block;
    // Wraps in 16 bits; each restart moves it by one, so values handed out earlier no longer
    // match.
    const uint16_t token = static_cast<uint16_t>(b.resumeToken + sensor->generation);
    const uint32_t count = sensor->count();
    uint32_t index = 0;
    // A position and value that are both 0 start at record 0; anything else must be a pair handed
    // out before.
    if (resumePosition != 0 || resumeValue != 0) {
        // Only positions that we handed out, for this generation, are served.
        if (resumeValue != token || resumePosition < b.positionBase)
            return statusReply(0, LoggerCommand::Block, LoggerStatus::BadResume);
        const uint32_t offset = resumePosition - b.positionBase;
        // Example: base 1000, stride 12, count 100: position 1120 gives offset 120 and index 10,
        // while 1006 fails the stride test. An index equal to count is allowed and yields an empty
        // final block.
        if (offset % b.positionStride != 0 || offset / b.positionStride > count)
            return statusReply(0, LoggerCommand::Block, LoggerStatus::BadResume);
        index = offset / b.positionStride;
    }

    const bool withLabels = sensor->hasLabels
        && (model_.labelMode == LabelMode::Every || (model_.labelMode == LabelMode::First && index == 0));
    // index is at most count here, so count - index cannot wrap.
    const std::size_t n = std::min<std::size_t>(
        {wanted, b.maxRecords, count - index, recordsThatFit(*sensor, withLabels)});
    const uint32_t next = index + static_cast<uint32_t>(n);

    std::vector<uint8_t> out;
    out.reserve(kBlockReplyFixed + 64 + n * kLoggedRecordSize);
    ByteWriter w(out);
    w.u8(0);
    w.u8(LoggerCommand::Block);
    w.u8(LoggerStatus::Ok);
    w.u8(withLabels ? 1 : 0);
    if (withLabels)
        for (const std::string& l : sensor->labels)
            w.cstring(l);
    w.u16be(static_cast<uint16_t>(n));
    w.u32be(count);
    // Resume position of the first record not sent; echoed back with the token, it continues the
    // download there.
    w.u32be(b.positionBase + next * b.positionStride);
    w.u16be(token);
    // Set once the reply reaches the final record, which includes an empty sensor.
    w.u8(next >= count ? 1 : 0);
    for (uint32_t i = index; i < next; ++i)
        appendRecord(out, sensor->record(i));
    return out;
}

std::vector<uint8_t> LoggerService::restart(const uint8_t* request, std::size_t length)
{
    ByteReader r(request + 2, length - 2);
    uint8_t n = 0;
    // Byte 2 gives the number of sensors, and exactly that many numbers must follow it.
    if (!r.u8(n) || n == 0 || r.remaining() != n)
        return statusReply(0, LoggerCommand::Restart, LoggerStatus::BadRequest);
    // Checked after the request's shape, so malformed requests still get BadRequest.
    if (model_.protectedMode)
        return statusReply(0, LoggerCommand::Restart, LoggerStatus::ProtectedMode);
    std::vector<LoggedSensor*> chosen;
    for (uint8_t i = 0; i < n; ++i) {
        uint8_t number = 0;
        r.u8(number);
        LoggedSensor* s = model_.find(number);
        if (!s) // refuse the whole request rather than restart only some
            return statusReply(0, LoggerCommand::Restart, LoggerStatus::UnknownSensor);
        chosen.push_back(s);
    }
    // A sensor named twice is restarted twice, moving its generation by two.
    for (LoggedSensor* s : chosen)
        s->restart();
    return statusReply(0, LoggerCommand::Restart, LoggerStatus::Ok);
}

} // namespace orb::sim
