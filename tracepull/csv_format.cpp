#include "tracepull/csv_format.h"

#include <charconv>
#include <system_error>

namespace orb {
namespace {

void appendUnsigned(std::string& out, unsigned v)
{
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void appendTwoDigits(std::string& out, unsigned v)
{
    if (v < 10)
        out.push_back('0');
    appendUnsigned(out, v);
}

} // namespace

CalendarTime localCalendarTime(std::time_t t)
{
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return {};
    return {static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
            static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min)};
}

RecordTimeConverter::RecordTimeConverter()
{
    std::tm start{};
    start.tm_year = 100;
    start.tm_mon = 0;
    start.tm_mday = 1;
    start.tm_isdst = -1; // let the time zone decide
    base_ = std::mktime(&start);
    if (base_ == static_cast<std::time_t>(-1))
        base_ = 946684800; // 2000-01-01 00:00 UTC
}

CalendarTime RecordTimeConverter::toLocal(uint32_t minutes) const
{
    std::time_t t = base_ + static_cast<std::time_t>(minutes) * 60;
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return {};
    if (tm.tm_isdst > 0) {
        t -= 3600;
        if (!localtime_r(&t, &tm))
            return {};
    }
    return {static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
            static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min)};
}

void appendDateTime(std::string& out, const CalendarTime& t)
{
    appendUnsigned(out, t.year);
    out.push_back('-');
    appendUnsigned(out, t.month);
    out.push_back('-');
    appendUnsigned(out, t.day);
    out.push_back(' ');
    appendTwoDigits(out, t.hour);
    out.push_back(':');
    appendTwoDigits(out, t.minute);
}

std::string_view stateField(uint8_t code)
{
    switch (code & 0x0F) {
    case ValueState::Valid: return "Valid;";
    case ValueState::Overflow: return "OFL;";
    case ValueState::Invalid: return "Invalid;";
    default: return "Missing;";
    }
}

void appendValue(std::string& out, float value, bool decimalComma)
{
    // to_chars in general form with precision 6 is "%g" in the C locale.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 6);
    if (res.ec != std::errc{})
        return;
    if (decimalComma) {
        for (char* p = buf; p != res.ptr; ++p)
            if (*p == '.')
                *p = ',';
    }
    out.append(buf, res.ptr);
}

void appendCsvRows(std::string& out, const LoggedRecord* records, std::size_t count, const RowLabels& labels,
                   bool decimalComma)
{
    if (!records || count == 0)
        return;
    const RecordTimeConverter clock;
    for (std::size_t i = 0; i < count; ++i) {
        const LoggedRecord& rec = records[i];
        const uint8_t state1 = rec.states & 0x0F;
        const uint8_t state2 = rec.states >> 4;
        appendDateTime(out, clock.toLocal(rec.minutes));
        out.push_back(';');
        out.append(stateField(state1));
        if (state1 == ValueState::Valid)
            appendValue(out, rec.value1, decimalComma);
        out.push_back(';');
        out.append(labels.label2);
        out.push_back(';');
        out.append(labels.label1);
        out.push_back(';');
        out.append(stateField(state2));
        if (state2 == ValueState::Valid)
            appendValue(out, rec.value2, decimalComma);
        out.push_back(';');
        out.append(labels.label3);
        out.append("\r\n");
    }
}

std::string csvHeader(uint8_t sensorNumber, std::string_view model, std::string_view name, std::string_view serial,
                      const CalendarTime& start)
{
    std::string out = "S";
    appendTwoDigits(out, sensorNumber + 1u);
    out.push_back(';');
    out.append(model);
    out.push_back(';');
    out.append(name);
    out.push_back(';');
    out.append(serial);
    out.push_back(';');
    appendDateTime(out, start);
    out.append("\r\n\r\n");
    return out;
}

std::string csvFileStem(uint8_t sensorNumber, std::string_view model)
{
    std::string out = "S";
    appendTwoDigits(out, sensorNumber + 1u);
    out.push_back('_');
    for (char c : model)
        if (c != '/' && c != '\\')
            out.push_back(c);
    out.push_back('_');
    return out;
}

std::string csvFilePath(std::string_view folder, std::string_view stem, unsigned counter)
{
    std::string out(folder);
    out.append(stem);
    if (counter < 100)
        out.push_back('0');
    if (counter < 10)
        out.push_back('0');
    appendUnsigned(out, counter);
    out.append(".csv");
    return out;
}

} // namespace orb
