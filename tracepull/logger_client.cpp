#include "tracepull/logger_client.h"

#include <array>
#include "platform/c_format.h"
#include "platform/clock.h"
#include "tracepull/csv_format.h"
#include "tracepull/logger_protocol.h"
#include "tracepull/texts.h"

namespace orb {
namespace {

enum class WaitResult { Reply, TimedOut, ConnectionFailed };

using MessageBuffer = std::array<uint8_t, kMaxPortMessage>;

// Waits from `start` until timeoutMs have passed for a message of `command`;
// other messages are dropped. A failed connection ends the wait at once: no
// reply can come any more.
WaitResult awaitReply(MessagePort& port, uint8_t command, uint32_t start, uint32_t timeoutMs, MessageBuffer& buffer,
                      uint32_t& length)
{
    for (;;) {
        while (port.receive(buffer.data(), length)) {
            if (isReplyTo(buffer.data(), length, command))
                return WaitResult::Reply;
        }
        if (port.hasFailed())
            return WaitResult::ConnectionFailed;
        const uint32_t elapsed = platform::tickCount() - start;
        if (elapsed >= timeoutMs)
            return WaitResult::TimedOut;
        port.waitForMessage(timeoutMs - elapsed);
    }
}

void tell(LoggerSession& session, MessageIcon icon, const std::u16string& message)
{
    if (session.sink)
        session.sink->showMessage(icon, std::u16string(kProgramName), message);
}

} // namespace

bool listSensors(LoggerSession& session, SensorList& list)
{
    if (!session.port)
        return false;
    MessagePort& port = *session.port;
    const auto request = buildListRequest();
    port.send(request.data(), static_cast<uint16_t>(request.size()));
    const uint32_t start = platform::tickCount();

    MessageBuffer buffer;
    uint32_t length = 0;
    if (awaitReply(port, LoggerCommand::ListSensors, start, session.timeouts.listMs, buffer, length)
        != WaitResult::Reply)
        return false;
    SensorListReply reply;
    if (!parseSensorListReply(buffer.data(), length, reply) || reply.status != LoggerStatus::Ok)
        return false;

    const std::size_t before = list.rows.size();
    for (const SensorEntry& e : reply.entries) {
        if (e.valueCount == 0)
            continue;
        SensorRow row;
        row.sensorNumber = e.number;
        row.column(SensorColumn::Number) = platform::formatC("S%02u", e.number + 1u);
        row.column(SensorColumn::Model) = e.model;
        row.column(SensorColumn::Name) = e.name;
        row.column(SensorColumn::Serial) = e.serial;
        row.column(SensorColumn::Values) = platform::formatC("%u", static_cast<unsigned>(e.valueCount));
        row.selected = true;
        list.rows.push_back(std::move(row));
    }
    if (list.rows.size() == before) {
        tell(session, MessageIcon::Information, std::u16string(text(session.language, Text::EmptyList)));
        return false;
    }
    return true;
}

bool readBlock(LoggerSession& session, TransferState& state)
{
    if (!session.port)
        return false;
    MessagePort& port = *session.port;
    MessageBuffer buffer;
    uint32_t length = 0;
    BlockReply reply;
    bool answered = false;
    bool parsed = false;
    for (int attempt = 1; attempt <= kBlockAttempts && !answered; ++attempt) {
        if (attempt > 1)
            ++state.retryCount;
        const uint16_t wanted = attempt == kBlockAttempts ? kRecordsOnLastAttempt : kRecordsPerBlock;
        const auto request = buildBlockRequest(state.sensorNumber, wanted, state.resumePosition, state.resumeValue);
        port.send(request.data(), static_cast<uint16_t>(request.size()));
        const uint32_t start = platform::tickCount();
        if (awaitReply(port, LoggerCommand::ReadBlock, start, session.timeouts.blockMs, buffer, length)
            != WaitResult::Reply)
            continue;
        parsed = parseBlockReply(buffer.data(), length, reply);
        // A block that holds fewer records than it announces lost part of
        // itself on the way; going on from its resume position would leave a
        // silent gap in the file, so it is asked for again like a lost reply.
        answered = !(parsed && reply.status == LoggerStatus::Ok && reply.truncated);
    }
    if (!answered) {
        tell(session, MessageIcon::Error, withNumber(text(session.language, Text::DownloadAborted), state.retryCount));
        return false;
    }

    // A reply cut short before its block header leaves no resume position
    // to go on from; it ends the sensor like a refused one.
    if (!parsed || reply.status != LoggerStatus::Ok)
        return false;
    if (reply.hasLabels) {
        state.label1 = reply.labels[0];
        state.label2 = reply.labels[1];
        state.label3 = reply.labels[2];
    }
    // A block without records that is not the last and sends us back to the
    // same place would be asked for again and again: the download of this
    // sensor could never end. It ends like a refused block.
    if (reply.records.empty() && !reply.lastBlock && reply.resumePosition == state.resumePosition &&
        reply.resumeValue == state.resumeValue)
        return false;
    // Count what actually arrived: an announced count beyond the reply's end
    // must not show as values received.
    state.valuesReceived += static_cast<uint32_t>(reply.records.size());
    state.storedValue = reply.storedValue;
    state.resumePosition = reply.resumePosition;
    state.resumeValue = reply.resumeValue;
    state.lastBlock = reply.lastBlock;

    appendCsvRows(state.csvText, reply.records.data(), reply.records.size(),
                  RowLabels{state.label1, state.label2, state.label3}, state.decimalComma);
    return true;
}

bool restartLogging(LoggerSession& session, const std::vector<uint8_t>& sensorNumbers)
{
    if (!session.port)
        return false;
    MessagePort& port = *session.port;
    const std::vector<uint8_t> request = buildRestartRequest(sensorNumbers);
    port.send(request.data(), static_cast<uint16_t>(request.size()));
    const uint32_t start = platform::tickCount();

    MessageBuffer buffer;
    uint32_t length = 0;
    uint8_t status = 0;
    const bool answered =
        awaitReply(port, LoggerCommand::RestartLogging, start, session.timeouts.restartMs, buffer, length)
            == WaitResult::Reply
        && parseRestartReply(buffer.data(), length, status);
    if (answered && status == LoggerStatus::Ok)
        return true;
    if (answered && status == LoggerStatus::ProtectedMode)
        tell(session, MessageIcon::Error, std::u16string(text(session.language, Text::ProtectedMode)));
    else
        tell(session, MessageIcon::Error, std::u16string(kErrorText));
    return false;
}

} // namespace orb
