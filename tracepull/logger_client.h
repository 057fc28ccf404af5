// The data logger's exchanges as the tool runs them: list the logged
// sensors, read one block of a sensor's records with retries, restart
// logging. Runs on the user-interface thread and blocks it while it waits
// for a reply; the caller owns the session's port and sink and the state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "link/system_address.h"
#include "platform/message_sink.h"
#include "tracepull/message_port.h"
#include "tracepull/sensor_list.h"

namespace orb {

constexpr int kBlockAttempts = 3;

struct ReplyTimeouts {
    uint32_t listMs = 500000;
    uint32_t blockMs = 1000000;
    uint32_t restartMs = 3000;
};

struct LoggerSession {
    MessagePort* port = nullptr; // none while not connected
    MessageSink* sink = nullptr;
    UiLanguage language = UiLanguage::English;
    ReplyTimeouts timeouts;
};

// One per download run, reused for each sensor; the run resets the counters
// per sensor, the labels carry over until a reply brings new ones.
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
};

// Appends one selected row per listed sensor with logged values. False when
// unanswered, refused or empty (only the empty list shows a message).
bool listSensors(LoggerSession& session, SensorList& list);

// Reads one block into state (rows appended to csvText). False after three
// unanswered attempts (with a message), on a refused or unusable reply, or
// when not connected.
bool readBlock(LoggerSession& session, TransferState& state);

// At most 255 sensors are sent. False (with a message) when refused or
// unanswered.
bool restartLogging(LoggerSession& session, const std::vector<uint8_t>& sensorNumbers);

} // namespace orb
