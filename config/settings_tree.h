// The settings tree of a system object (pages of service 610, walked depth
// first and printed as "name: value" lines), the number-of-decimals rule, and
// the checked helpers every report section reads its replies with.
// Called on the report thread; the tree lives only inside writeSettings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fieldbus/parameter_record.h"
#include "config/service_client.h"

namespace orb {

namespace report {

constexpr int16_t kSystemObject = 1;
constexpr int16_t kSettingsPageService = 610;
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
    bool skipStrings(int32_t count);
    bool skipReals(int32_t count);

    int32_t integerPosition() const { return integerPos_; }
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

// ASCII text (formatted numbers, fixed labels) widened to UTF-16.
std::u16string ascii(std::string_view text);
// The system's 8-bit text in the current language's character set.
std::u16string systemText(std::string_view text);
// An 8-bit text in the platform's default ANSI code page.
std::u16string ansiText(std::string_view text);

} // namespace report

// Appends the settings tree of `object` to `text`: "Settings incomplete"
// first when a page fails to load, then the lines of every loaded entry.
void writeSettings(ServiceClient& client, int16_t object, std::u16string& text);

// Number of decimals for printing a value whose resolution is `value`; -1
// leaves the C library's default precision to "%.*f".
int decimalsFor(double value);

} // namespace orb
