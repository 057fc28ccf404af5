// Byte layouts of the data logger's requests and replies: building the three
// requests and parsing the replies strictly within the bytes received.
// Pure functions on the caller's thread; results are owned by the caller.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orb {

namespace LoggerCommand {
constexpr uint8_t ReadBlock = 2;
constexpr uint8_t ListSensors = 3;
constexpr uint8_t RestartLogging = 4;
} // namespace LoggerCommand

namespace LoggerStatus {
constexpr uint8_t Ok = 0;
constexpr uint8_t ProtectedMode = 20;
} // namespace LoggerStatus

// State code of one value (4 bits); every other code means missing.
namespace ValueState {
constexpr uint8_t Valid = 1;
constexpr uint8_t Overflow = 3;
constexpr uint8_t Invalid = 4;
} // namespace ValueState

constexpr uint16_t kRecordsPerBlock = 50;
constexpr uint16_t kRecordsOnLastAttempt = 10;
constexpr std::size_t kBlockRequestSize = 11;
constexpr std::size_t kRecordSize = 12;
constexpr std::size_t kMaxRestartSensors = 255;

struct LoggedRecord {
    uint8_t states = 0;    // low nibble: value 1, high nibble: value 2
    uint32_t minutes = 0;  // since 2000-01-01 00:00 (24 bits)
    float value1 = 0;
    float value2 = 0;
};

struct SensorEntry {
    uint8_t number = 0;
    uint32_t valueCount = 0;
    std::string model;
    std::string serial;
    std::string name;
};

struct SensorListReply {
    uint8_t status = 0;
    uint16_t announced = 0;
    std::vector<SensorEntry> entries; // complete entries only, in reply order
    bool truncated = false;           // fewer complete entries than announced
};

struct BlockReply {
    uint8_t status = 0;
    bool hasLabels = false;
    std::string labels[3];
    uint16_t recordCount = 0;
    uint32_t storedValue = 0;
    uint32_t resumePosition = 0;
    uint16_t resumeValue = 0;
    bool lastBlock = false;
    std::vector<LoggedRecord> records; // complete records only
    bool truncated = false;            // fewer complete records than announced
};

// True when the message starts with 0x00 and the command code.
bool isReplyTo(const uint8_t* message, std::size_t length, uint8_t command);

std::array<uint8_t, 2> buildListRequest();
std::array<uint8_t, kBlockRequestSize> buildBlockRequest(uint8_t sensorNumber, uint16_t maxRecords,
                                                         uint32_t resumePosition, uint16_t resumeValue);
// Takes at most kMaxRestartSensors numbers.
std::vector<uint8_t> buildRestartRequest(const std::vector<uint8_t>& sensorNumbers);

// Each returns false when the reply ends before its fixed part (the status,
// and for a successful reply the count or the block header); entries or
// records that run past the end are left out and mark the reply truncated.
bool parseSensorListReply(const uint8_t* message, std::size_t length, SensorListReply& out);
bool parseBlockReply(const uint8_t* message, std::size_t length, BlockReply& out);
bool parseRestartReply(const uint8_t* message, std::size_t length, uint8_t& status);

} // namespace orb
