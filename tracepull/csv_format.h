// Text of the CSV files of logged values, both ways: the header line, one
// row per logged record, the value and state texts, the record time stamps
// and the file names, and reading a header and a row back. Pure functions on
// the caller's thread; they append to, or return, strings the caller owns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include "tracepull/logger_protocol.h"

namespace orb {

struct CalendarTime {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// The calendar time of `t` in the local time zone (honours TZ).
CalendarTime localCalendarTime(std::time_t t);

// Record time stamps: minutes since local 2000-01-01 00:00, and the logger
// does not follow daylight saving time, so an hour is taken off again for a
// result that falls in it. It reads the time zone once, when built.
// It asks the C library once per hour of time stamps and keeps the answer
// only for an hour whose offset is the same at both ends; an hour with a
// zone change in it is converted stamp by stamp.
class RecordTimeConverter {
public:
    RecordTimeConverter();
    CalendarTime toLocal(uint32_t minutes);

private:
    // Offset of local time from the time stamp, steady over one hour.
    struct HourOffset {
        int64_t hour = INT64_MIN;
        bool steady = false;
        bool dst = false;
        int64_t offset = 0;
    };
    // Local calendar time of t and whether it is daylight saving time;
    // false when the C library cannot convert it.
    bool local(int64_t t, CalendarTime& out, bool& dst);
    const HourOffset& hourOf(int64_t t);
    CalendarTime calendarAt(int64_t localSeconds);

    std::time_t base_;
    // A stamp and the one an hour before it never share a slot.
    HourOffset hours_[2];
    // The local day last converted: its first second and its date.
    int64_t dayStart_ = INT64_MIN;
    CalendarTime day_;
    // The hour of stamps last converted where the result is t + shift
    // throughout (daylight saving hour taken off included).
    int64_t spanStart_ = INT64_MIN;
    int64_t spanShift_ = 0;
};

// "%u-%u-%u %02u:%02u"
void appendDateTime(std::string& out, const CalendarTime& t);
// "Valid;", "OFL;", "Invalid;" or "Missing;" of a 4-bit state code.
std::string_view stateField(uint8_t code);
// "%g" of the value widened to double, with "," for "." when decimalComma.
void appendValue(std::string& out, float value, bool decimalComma);

struct RowLabels {
    const std::string& label1;
    const std::string& label2;
    const std::string& label3;
};

// One row per record in the order given, each ended by CR LF; only valid
// values are printed. Reads the time zone once per call, or once per
// converter that the caller keeps over its blocks.
void appendCsvRows(std::string& out, const LoggedRecord* records, std::size_t count, const RowLabels& labels,
                   bool decimalComma);
void appendCsvRows(std::string& out, const LoggedRecord* records, std::size_t count, const RowLabels& labels,
                   bool decimalComma, RecordTimeConverter& clock);

// "S%02u;model;name;serial;%u-%u-%u %02u:%02u" and an empty line.
std::string csvHeader(uint8_t sensorNumber, std::string_view model, std::string_view name, std::string_view serial,
                      const CalendarTime& start);

// "S%02u_<model>_" with every "/" and "\" taken out of that part.
std::string csvFileStem(uint8_t sensorNumber, std::string_view model);
// folder (already ending in the separator) + stem + "%03u.csv"
std::string csvFilePath(std::string_view folder, std::string_view stem, unsigned counter);

// Reading our files back. Fields of a header line; the texts are the
// system's 8-bit texts as written.
struct CsvHeaderFields {
    unsigned sensor = 0; // the number shown: 1 for S01
    std::string model, name, serial;
    CalendarTime start;
};

// One row read back. `minute` counts the written wall-clock minutes from
// 1970-01-01 00:00 (no time zone: the text is taken as it stands). A value
// is read only with the "Valid" state; the label views point into the line.
struct CsvRow {
    int64_t minute = 0;
    uint8_t state1 = 0, state2 = 0; // ValueState codes, 0 for "Missing"
    float value1 = 0, value2 = 0;
    std::string_view label1, label2, label3;
};

// One line without its line end. False when it is not a header, or a row,
// as written above. Values take "." or ",", whichever the file was written
// with; labels that hold ";" themselves are read from the state fields.
bool parseCsvHeader(std::string_view line, CsvHeaderFields& out);
// The calendar time of a row's `minute` count, as the row wrote it.
CalendarTime calendarOfMinute(int64_t minute);
bool parseCsvRow(std::string_view line, CsvRow& out);

} // namespace orb
