#include "tracepull/logger_client.h"

#include <algorithm>
#include <array>
#include <charconv>
#include "platform/c_format.h"
#include "platform/clock.h"
#include "tracepull/csv_format.h"
#include "tracepull/logger_protocol.h"
#include "tracepull/texts.h"

namespace orb {
namespace {

enum class WaitResult { Reply, TimedOut, ConnectionFailed, Cancelled };

using MessageBuffer = std::array<uint8_t, kMaxPortMessage>;

// Waits from `start` until timeoutMs have passed for a message of `command`;
// other messages are dropped. A failed connection ends the wait at once: no
// reply can come any more. A cancel fails the connection to wake us.
WaitResult awaitReply(LoggerSession& session, uint8_t command, uint32_t start, uint32_t timeoutMs,
                      MessageBuffer& buffer, uint32_t& length, Waiting what, const std::string& sensor = {})
{
    MessagePort& port = *session.port;
    bool told = false;
    for (;;) {
        if (session.isCancelled())
            return WaitResult::Cancelled;
        while (port.receive(buffer.data(), length)) {
            if (isReplyTo(buffer.data(), length, command))
                return WaitResult::Reply;
        }
        if (session.isCancelled())
            return WaitResult::Cancelled;
        // Quit cancels before it fails the connection: a failure seen after
        // the check above may still be the user's.
        if (port.hasFailed())
            return session.isCancelled() ? WaitResult::Cancelled : WaitResult::ConnectionFailed;
        const uint32_t elapsed = platform::tickCount() - start;
        if (elapsed >= timeoutMs)
            return WaitResult::TimedOut;
        uint32_t wait = timeoutMs - elapsed;
        if (!told && session.waiting) {
            if (elapsed >= kSlowReplyMs) {
                told = true;
                session.waiting(what, sensor);
            } else {
                wait = std::min(wait, kSlowReplyMs - elapsed);
            }
        }
        port.waitForMessage(wait);
    }
}

// "S%02u" of the number plus one, without printf: it is made per block.
std::string sensorName(uint8_t number)
{
    const unsigned shown = number + 1u;
    std::string out = "S";
    if (shown < 10)
        out.push_back('0');
    char digits[4];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, shown).ptr);
    return out;
}

ExchangeEnd endOf(WaitResult r)
{
    switch (r) {
    case WaitResult::Reply: return ExchangeEnd::Answered;
    case WaitResult::TimedOut: return ExchangeEnd::Unanswered;
    case WaitResult::ConnectionFailed: return ExchangeEnd::ConnectionLost;
    case WaitResult::Cancelled: break;
    }
    return ExchangeEnd::Cancelled;
}

void tell(LoggerSession& session, MessageIcon icon, const std::u16string& message)
{
    if (session.sink)
        session.sink->showMessage(icon, std::u16string(kProgramName), message);
}

FailureDetail detailOf(const LoggerSession& session, uint32_t timeoutMs, long status = 0)
{
    FailureDetail d;
    d.peer = session.peer;
    d.timeoutMs = timeoutMs;
    d.status = status;
    return d;
}

} // namespace

bool listSensors(LoggerSession& session, SensorList& list)
{
    if (!session.port) {
        session.lastEnd = ExchangeEnd::Cancelled;
        return false;
    }
    MessagePort& port = *session.port;
    const auto request = buildListRequest();
    port.send(request.data(), static_cast<uint16_t>(request.size()));
    const uint32_t start = platform::tickCount();

    MessageBuffer buffer;
    uint32_t length = 0;
    const WaitResult waited =
        awaitReply(session, LoggerCommand::ListSensors, start, session.timeouts.listMs, buffer, length,
                   Waiting::SensorList);
    session.lastEnd = endOf(waited);
    SensorListReply reply;
    if (waited == WaitResult::Reply) {
        if (!parseSensorListReply(buffer.data(), length, reply))
            session.lastEnd = ExchangeEnd::Unreadable;
        else if (reply.status != LoggerStatus::Ok)
            session.lastEnd = ExchangeEnd::Refused;
    }
    const FailureDetail detail = detailOf(session, session.timeouts.listMs, reply.status);
    switch (session.lastEnd) {
    case ExchangeEnd::Answered: break;
    case ExchangeEnd::Cancelled: return false;
    case ExchangeEnd::Unanswered:
        tell(session, MessageIcon::Error, failureText(session.language, Failure::ListUnanswered, detail));
        return false;
    case ExchangeEnd::Refused:
        tell(session, MessageIcon::Error, failureText(session.language, Failure::ListRefused, detail));
        return false;
    case ExchangeEnd::Unreadable:
        tell(session, MessageIcon::Error, failureText(session.language, Failure::ListUnreadable, detail));
        return false;
    case ExchangeEnd::ConnectionLost:
        tell(session, MessageIcon::Error, failureText(session.language, Failure::ConnectionLost, detail));
        return false;
    }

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
    if (!session.port) {
        session.lastEnd = ExchangeEnd::Cancelled;
        return false;
    }
    MessagePort& port = *session.port;
    const std::string sensor = sensorName(state.sensorNumber);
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
        // Sent ahead by the block before, with these very bytes: its reply
        // is what we wait for.
        const bool sentAhead = attempt == 1 && state.requestAheadSent && state.requestAhead == request;
        state.requestAheadSent = false;
        uint32_t start = state.requestAheadTick;
        if (!sentAhead) {
            port.send(request.data(), static_cast<uint16_t>(request.size()));
            start = platform::tickCount();
        }
        const WaitResult waited = awaitReply(session, LoggerCommand::ReadBlock, start, session.timeouts.blockMs,
                                             buffer, length, Waiting::Block, sensor);
        // Asking again cannot help once the connection is gone; the run
        // reports it once, with what was saved.
        if (waited == WaitResult::ConnectionFailed || waited == WaitResult::Cancelled) {
            session.lastEnd = endOf(waited);
            return false;
        }
        if (waited != WaitResult::Reply)
            continue;
        parsed = parseBlockReply(buffer.data(), length, reply);
        // A block that holds fewer records than it announces lost part of
        // itself on the way; going on from its resume position would leave a
        // silent gap in the file, so it is asked for again like a lost reply.
        answered = !(parsed && reply.status == LoggerStatus::Ok && reply.truncated);
    }
    FailureDetail detail = detailOf(session, session.timeouts.blockMs, reply.status);
    detail.sensor = sensor;
    detail.saved = state.valuesReceived;
    if (!answered) {
        session.lastEnd = ExchangeEnd::Unanswered;
        tell(session, MessageIcon::Error,
             withNumber(text(session.language, Text::DownloadAborted), state.retryCount) + u"\n"
                 + failureText(session.language, Failure::BlockUnanswered, detail));
        return false;
    }

    // A reply cut short before its block header leaves no resume position
    // to go on from; it ends the sensor like a refused one.
    if (!parsed || reply.status != LoggerStatus::Ok) {
        session.lastEnd = parsed ? ExchangeEnd::Refused : ExchangeEnd::Unreadable;
        tell(session, MessageIcon::Error,
             failureText(session.language, parsed ? Failure::BlockRefused : Failure::BlockUnreadable, detail));
        return false;
    }
    if (reply.hasLabels) {
        state.label1 = reply.labels[0];
        state.label2 = reply.labels[1];
        state.label3 = reply.labels[2];
    }
    // A block without records that is not the last and sends us back to the
    // same place would be asked for again and again: the download of this
    // sensor could never end. It ends like an unusable reply.
    if (reply.records.empty() && !reply.lastBlock && reply.resumePosition == state.resumePosition &&
        reply.resumeValue == state.resumeValue) {
        session.lastEnd = ExchangeEnd::Unreadable;
        tell(session, MessageIcon::Error, failureText(session.language, Failure::BlockUnreadable, detail));
        return false;
    }
    session.lastEnd = ExchangeEnd::Answered;
    // Count what actually arrived: an announced count beyond the reply's end
    // must not show as values received.
    state.valuesReceived += static_cast<uint32_t>(reply.records.size());
    state.storedValue = reply.storedValue;
    state.resumePosition = reply.resumePosition;
    state.resumeValue = reply.resumeValue;
    state.lastBlock = reply.lastBlock;
    // The next request depends only on the header: it goes out now, and the
    // system's answer overlaps the rows written below.
    if (!state.lastBlock && !session.isCancelled()) {
        state.requestAhead = buildBlockRequest(state.sensorNumber, kRecordsPerBlock, state.resumePosition,
                                               state.resumeValue);
        port.send(state.requestAhead.data(), static_cast<uint16_t>(state.requestAhead.size()));
        state.requestAheadTick = platform::tickCount();
        state.requestAheadSent = true;
    }

    appendCsvRows(state.csvText, reply.records.data(), reply.records.size(),
                  RowLabels{state.label1, state.label2, state.label3}, state.decimalComma, state.clock);
    return true;
}

bool restartLogging(LoggerSession& session, const std::vector<uint8_t>& sensorNumbers)
{
    if (!session.port) {
        session.lastEnd = ExchangeEnd::Cancelled;
        return false;
    }
    MessagePort& port = *session.port;
    const std::vector<uint8_t> request = buildRestartRequest(sensorNumbers);
    port.send(request.data(), static_cast<uint16_t>(request.size()));
    const uint32_t start = platform::tickCount();

    MessageBuffer buffer;
    uint32_t length = 0;
    uint8_t status = 0;
    const WaitResult waited = awaitReply(session, LoggerCommand::RestartLogging, start, session.timeouts.restartMs,
                                         buffer, length, Waiting::Restart);
    session.lastEnd = endOf(waited);
    if (waited == WaitResult::Reply && !parseRestartReply(buffer.data(), length, status))
        session.lastEnd = ExchangeEnd::Unreadable;
    else if (waited == WaitResult::Reply && status != LoggerStatus::Ok)
        session.lastEnd = ExchangeEnd::Refused;

    const FailureDetail detail = detailOf(session, session.timeouts.restartMs, status);
    const std::u16string error = std::u16string(kErrorText) + u"\n";
    switch (session.lastEnd) {
    case ExchangeEnd::Answered: return true;
    case ExchangeEnd::Cancelled: return false;
    case ExchangeEnd::Refused:
        if (status == LoggerStatus::ProtectedMode)
            tell(session, MessageIcon::Error, std::u16string(text(session.language, Text::ProtectedMode)));
        else
            tell(session, MessageIcon::Error, error + failureText(session.language, Failure::RestartRefused, detail));
        return false;
    case ExchangeEnd::Unanswered:
        tell(session, MessageIcon::Error, error + failureText(session.language, Failure::RestartUnanswered, detail));
        return false;
    case ExchangeEnd::Unreadable:
        tell(session, MessageIcon::Error, std::u16string(kErrorText));
        return false;
    case ExchangeEnd::ConnectionLost:
        tell(session, MessageIcon::Error, error + failureText(session.language, Failure::ConnectionLost, detail));
        return false;
    }
    return false;
}

} // namespace orb
