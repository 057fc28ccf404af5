// The data logger's exchanges as the tool runs them: list the logged
// sensors, read one block of a sensor's records with retries, restart
// logging. Runs on the caller's thread (the dialog's worker, the command
// line's main thread) and blocks it while it waits for a reply, until the
// reply, its time-out, a lost connection or a cancel; the caller owns the
// session's port and sink and the state.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "link/system_address.h"
#include "platform/message_sink.h"
#include "tracepull/csv_format.h"
#include "tracepull/message_port.h"
#include "tracepull/sensor_list.h"
#include "tracepull/texts.h"

namespace orb {

constexpr int kBlockAttempts = 3;

struct ReplyTimeouts {
    uint32_t listMs = 500000;
    uint32_t blockMs = 1000000;
    uint32_t restartMs = 3000;
};

// How the last exchange ended.
enum class ExchangeEnd : uint8_t {
    Answered = 0,
    Unanswered = 1,     // no reply within the time-out (all attempts)
    Refused = 2,        // a reply with a nonzero status
    Unreadable = 3,     // a reply that cannot be used
    ConnectionLost = 4, // no reply can come any more
    Cancelled = 5,      // the user quit, or the tool is not connected
};

// After this long without a reply the front end is told what it waits for.
constexpr uint32_t kSlowReplyMs = 1000;

struct LoggerSession {
    MessagePort* port = nullptr; // none while not connected
    MessageSink* sink = nullptr;
    UiLanguage language = UiLanguage::English;
    ReplyTimeouts timeouts;
    std::string peer; // "host:port" as connected to, named in messages
    // Set from another thread (Quit) to end the exchange at hand without a
    // message; the same thread wakes the wait by failing the connection.
    const std::atomic<bool>* cancelled = nullptr;
    // Called on the exchange's thread when a reply is slow in coming.
    std::function<void(Waiting what, const std::string& sensor)> waiting;
    ExchangeEnd lastEnd = ExchangeEnd::Answered;

    bool isCancelled() const { return cancelled && cancelled->load(); }
};

// One per download run, reused for each sensor; the run resets the counters
// per sensor, the labels carry over until a reply brings new ones, but never
// into another run.
struct TransferState {
    uint8_t sensorNumber = 0;
    uint32_t valuesReceived = 0;
    uint32_t storedValue = 0; // carried, never read
    uint32_t resumePosition = 0;
    uint16_t resumeValue = 0;
    std::string csvText;
    bool lastBlock = false;
    uint16_t retryCount = 0;
    std::string label1, label2, label3;
    bool decimalComma = false; // the run's decimal separator setting
    // Reads the time zone when the run starts, not per block.
    RecordTimeConverter clock;
    // The request for the next block, sent as soon as its resume values
    // were known so that the system answers while this block's rows are
    // written; the next readBlock waits for its reply instead of sending it.
    std::array<uint8_t, kBlockRequestSize> requestAhead{};
    bool requestAheadSent = false;
    uint32_t requestAheadTick = 0;
};

// Appends one selected row per listed sensor with logged values. False, with
// a message naming the peer, when unanswered, refused, unreadable or empty;
// without one when cancelled.
bool listSensors(LoggerSession& session, SensorList& list);

// Reads one block into state (rows appended to csvText). False after three
// unanswered attempts or on a refused or unusable reply (each with a
// message), and without a message when the connection is lost or the
// exchange cancelled (lastEnd tells which; the run reports it).
bool readBlock(LoggerSession& session, TransferState& state);

// At most 255 sensors are sent. False (with a message) when refused,
// unanswered or cut off; without one when cancelled.
bool restartLogging(LoggerSession& session, const std::vector<uint8_t>& sensorNumbers);

} // namespace orb
