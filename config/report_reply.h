// The contract every report section reads the system's replies through: one
// blocking request whose reply is released on every path, a reader that
// fails instead of running past a reply's lists, bounded record accessors and
// the conversions of the system's 8-bit texts. Report thread and read worker;
// texts returned are owned by the caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/service_client.h"
#include "fieldbus/parameter_record.h"

namespace orb {

namespace report {

constexpr int16_t kSystemObject = 1;
constexpr uint32_t kRequestTimeoutMs = 30000;
constexpr char16_t kLineEnd[] = u"\r\n";

// One blocking request whose delivered reply is released when this goes out
// of scope, whatever its status.
class ServiceReply {
public:
    explicit ServiceReply(ServiceClient& client) : client_(client) {}
    ~ServiceReply();
    ServiceReply(const ServiceReply&) = delete;
    ServiceReply& operator=(const ServiceReply&) = delete;

    // True when a reply was delivered with status 0; a reply delivered with
    // another status counts as a failure like no reply at all.
    bool send(const ParameterRecord& request);
    const ParameterRecord& record() const { return reply_; }

private:
    ServiceClient& client_;
    ParameterRecord reply_{};
    bool delivered_ = false;
};

// Reads a reply's three lists front to back, each with its own position;
// every read fails instead of running past the list's count.
class ReplyReader {
public:
    explicit ReplyReader(const ParameterRecord& record, int32_t firstInteger = 0);

    bool integer(int32_t& value);
    bool real(double& value);
    // The next string, cut to at most maxBytes bytes (its NUL excluded).
    bool string(std::string_view& text, size_t maxBytes = SIZE_MAX);
    bool skipIntegers(int32_t count);

    int32_t integersLeft() const { return integerCount_ - integerPos_; }
    int32_t stringsLeft() const { return stringCount_ - stringPos_; }

private:
    const ParameterRecord& record_;
    int32_t integerCount_;
    int32_t realCount_;
    int32_t stringCount_;
    int32_t integerPos_;
    int32_t realPos_ = 0;
    int32_t stringPos_ = 0;
};

// Record accessors for fixed positions: an index outside the record's list
// (or a list that is missing) reads as 0 or as an empty text, and a text is
// cut to at most maxBytes bytes, so a short or malformed record never reads
// past its lists.
int32_t integerAt(const ParameterRecord& record, int32_t index);
std::string_view stringAt(const ParameterRecord& record, int32_t index, size_t maxBytes = SIZE_MAX);

// ASCII text (formatted numbers, fixed labels) widened to UTF-16.
std::u16string ascii(std::string_view text);
// The system's 8-bit text in the current language's character set.
std::u16string systemText(std::string_view text);
// An 8-bit text in the platform's default ANSI code page.
std::u16string ansiText(std::string_view text);

} // namespace report

} // namespace orb
