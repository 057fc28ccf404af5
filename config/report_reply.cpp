/*
 * Holds one request's reply and reads its lists without running past them. A ServiceReply releases
 * its record to the client before each new send and when destroyed. A ReplyReader walks the
 * integer, real and string lists with separate cursors, returning false instead of reading beyond
 * a list. The free functions read single items by index and widen byte text to UTF-16.
 */
#include "config/report_reply.h"

#include <cstring>

#include "config/languages.h"

namespace orb {

namespace report {

ServiceReply::~ServiceReply()
{
    if (delivered_)
        client_.releaseReply(reply_);
}

bool ServiceReply::send(const ParameterRecord& request)
{
    // A reply still held from an earlier send is released before the record is overwritten.
    if (delivered_) {
        client_.releaseReply(reply_);
        delivered_ = false;
    }
    reply_ = ParameterRecord{};
    delivered_ = client_.requestWithReply(request, reply_, kRequestTimeoutMs) == 1;
    // A delivered reply with a nonzero status still counts as delivered, so it is released later,
    // but send reports failure.
    return delivered_ && reply_.status == 0;
}

namespace {

// A list whose pointer is missing counts as empty, whatever its count says.
int32_t usableCount(const void* list, int32_t count) { return list && count > 0 ? count : 0; }

} // namespace

ReplyReader::ReplyReader(const ParameterRecord& record, int32_t firstInteger)
    : record_(record),
      integerCount_(usableCount(record.integers, record.integerCount)),
      realCount_(usableCount(record.reals, record.realCount)),
      stringCount_(usableCount(record.strings, record.stringCount)),
      integerPos_(firstInteger < 0 ? 0 : firstInteger)
{
}

bool ReplyReader::integer(int32_t& value)
{
    if (integerPos_ >= integerCount_)
        return false;
    value = record_.integers[integerPos_++];
    return true;
}

bool ReplyReader::real(double& value)
{
    if (realPos_ >= realCount_)
        return false;
    value = record_.reals[realPos_++];
    return true;
}

bool ReplyReader::string(std::string_view& text, size_t maxBytes)
{
    if (stringPos_ >= stringCount_)
        return false;
    const char* s = record_.strings[stringPos_++];
    // A null entry reads as an empty view and still moves the cursor on.
    text = s ? std::string_view(s, strnlen(s, maxBytes)) : std::string_view();
    return true;
}

bool ReplyReader::skipIntegers(int32_t count)
{
    // A count that is negative or larger than what remains is refused, and the position stays
    // unchanged.
    if (count < 0 || count > integerCount_ - integerPos_)
        return false;
    integerPos_ += count;
    return true;
}

int32_t integerAt(const ParameterRecord& record, int32_t index)
{
    return record.integers && index >= 0 && index < record.integerCount ? record.integers[index] : 0;
}

std::string_view stringAt(const ParameterRecord& record, int32_t index, size_t maxBytes)
{
    if (!record.strings || index < 0 || index >= record.stringCount || !record.strings[index])
        return {};
    return std::string_view(record.strings[index], strnlen(record.strings[index], maxBytes));
}

std::u16string ascii(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    // Each byte becomes the code unit of the same value: 0xE9 becomes U+00E9.
    for (char c : text)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

std::u16string systemText(std::string_view text)
{
    // Empty text returns at once, without calling the converter.
    if (text.empty())
        return {};
    return systemTextToUnicode(text.data(), static_cast<int>(text.size()));
}

std::u16string ansiText(std::string_view text)
{
    if (text.empty())
        return {};
    return ansiToUnicode(text.data(), static_cast<int>(text.size()));
}

} // namespace report

} // namespace orb
