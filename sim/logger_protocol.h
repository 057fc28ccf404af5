// The logger port's request handling: turns one request message (list of
// logged sensors, one block of records, restart of logging) into its reply.
// Called by the logger port's connection threads under the port's lock; the
// service owns its model, the caller owns the returned bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "sim/logger_data.h"

namespace orb::sim {

namespace LoggerCommand {
constexpr uint8_t Block = 2;
constexpr uint8_t List = 3;
constexpr uint8_t Restart = 4;
} // namespace LoggerCommand

// Reply status byte. 0 and 20 are what the tools rely on; the others are the
// logger's own refusals of requests it cannot serve.
namespace LoggerStatus {
constexpr uint8_t Ok = 0;
constexpr uint8_t BadRequest = 1;     // wrong length, lead byte or field
constexpr uint8_t UnknownCommand = 2;
constexpr uint8_t UnknownSensor = 3;
constexpr uint8_t BadResume = 4;      // resume position/value not one we gave out
constexpr uint8_t ProtectedMode = 20;
} // namespace LoggerStatus

// Largest payload of one message on the four-byte-prefixed transport.
constexpr std::size_t kMaxLoggerMessage = 2048;
constexpr std::size_t kLoggedRecordSize = 12;
constexpr std::size_t kListRequestSize = 2;
constexpr std::size_t kBlockRequestSize = 11;

// Size of a block reply's fixed fields: command (2), status, label flag,
// record count (2), stored value (4), resume position (4), resume value (2),
// last-block flag.
constexpr std::size_t kBlockReplyFixed = 17;

class LoggerService {
public:
    explicit LoggerService(LoggerModel model) : model_(std::move(model)) {}

    // The reply to one request payload; always a whole reply that fits one
    // message, with a nonzero status for anything malformed.
    std::vector<uint8_t> handle(const uint8_t* request, std::size_t length);

    LoggerModel& model() { return model_; }

    // Largest number of records that fit one block reply with these labels.
    static std::size_t recordsThatFit(const LoggedSensor& sensor, bool withLabels);

private:
    std::vector<uint8_t> list(std::size_t length);
    std::vector<uint8_t> block(const uint8_t* request, std::size_t length);
    std::vector<uint8_t> restart(const uint8_t* request, std::size_t length);

    LoggerModel model_;
};

// The three-byte reply that carries only a status.
std::vector<uint8_t> statusReply(uint8_t leadByte, uint8_t command, uint8_t status);

// Appends one record in its 12-byte wire form.
void appendRecord(std::vector<uint8_t>& out, const LoggedRecord& record);

} // namespace orb::sim
