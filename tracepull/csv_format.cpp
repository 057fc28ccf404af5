#include "tracepull/csv_format.h"

#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <system_error>

namespace orb {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPerHour = 3600;

// A text from the logger on one line: a CR or LF in it would end the row
// early and break the file for every reader, ours included.
void appendOneLine(std::string& out, std::string_view text)
{
    const std::size_t at = out.size();
    out.append(text);
    for (std::size_t i = at; i < out.size(); ++i)
        if (out[i] == '\r' || out[i] == '\n')
            out[i] = ' ';
}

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

int64_t floorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back; exact for
// every date (era arithmetic over 400-year cycles).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CalendarTime civilFromSeconds(int64_t s)
{
    const int64_t days = floorDiv(s, kSecondsPerDay);
    const int64_t ofDay = s - days * kSecondsPerDay;
    const int64_t z = days + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    const int64_t y = yoe + era * 400 + (m <= 2);
    return {static_cast<unsigned>(y), m, d, static_cast<unsigned>(ofDay / kSecondsPerHour),
            static_cast<unsigned>(ofDay % kSecondsPerHour / 60)};
}

CalendarTime calendarOf(const std::tm& tm)
{
    return {static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
            static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min)};
}

// Local time minus t, as the broken-down time shows it (leap seconds of a
// "right/" zone included).
int64_t shownOffset(int64_t t, const std::tm& tm)
{
    const int64_t shown = daysFromCivil(int64_t{tm.tm_year} + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                        static_cast<unsigned>(tm.tm_mday))
                              * kSecondsPerDay
                          + int64_t{tm.tm_hour} * kSecondsPerHour + tm.tm_min * 60 + tm.tm_sec;
    return shown - t;
}

// Writers into a buffer the caller sized; each returns the end.
char* putUnsigned(char* p, unsigned v)
{
    return std::to_chars(p, p + 10, v).ptr;
}

char* putTwoDigits(char* p, unsigned v)
{
    if (v < 100) {
        *p++ = static_cast<char>('0' + v / 10);
        *p++ = static_cast<char>('0' + v % 10);
        return p;
    }
    return putUnsigned(p, v);
}

char* putText(char* p, std::string_view text)
{
    if (!text.empty())
        std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// The state fields padded to eight bytes, so that a row copies a fixed size.
struct StateText {
    char text[8];
    std::size_t length;
};
constexpr StateText kValid{{'V', 'a', 'l', 'i', 'd', ';'}, 6};
constexpr StateText kOverflow{{'O', 'F', 'L', ';'}, 4};
constexpr StateText kInvalid{{'I', 'n', 'v', 'a', 'l', 'i', 'd', ';'}, 8};
constexpr StateText kMissing{{'M', 'i', 's', 's', 'i', 'n', 'g', ';'}, 8};

char* putState(char* p, uint8_t code)
{
    const StateText& s = code == ValueState::Valid      ? kValid
                         : code == ValueState::Overflow ? kOverflow
                         : code == ValueState::Invalid  ? kInvalid
                                                        : kMissing;
    std::memcpy(p, s.text, sizeof s.text);
    return p + s.length;
}

// Longest "%u-%u-%u %02u:%02u" and longest "%g" of a float.
constexpr std::size_t kMaxDateTime = 4 * 11 + 10;
constexpr std::size_t kMaxValue = 32;

char* putDateTime(char* p, const CalendarTime& t)
{
    p = putUnsigned(p, t.year);
    *p++ = '-';
    p = putUnsigned(p, t.month);
    *p++ = '-';
    p = putUnsigned(p, t.day);
    *p++ = ' ';
    p = putTwoDigits(p, t.hour);
    *p++ = ':';
    return putTwoDigits(p, t.minute);
}

// "%g" of a float whose rounded value prints without an exponent (1e-4 up
// to 999999.5), from integer digits; 0 when it does not. A float has 24
// significant bits and 10^9 needs 21 more, so d * 10^(5 - X) is exact in a
// double: the choice of X and the rounding to six digits (to nearest, ties
// to even, as printf rounds) see the true value.
std::size_t putShortG(char* p, double d)
{
    static constexpr double kScale[] = {1e9, 1e8, 1e7, 1e6, 1e5, 1e4, 1e3, 1e2, 1e1, 1e0}; // 10^(5 - X), X = -4..5
    char* const first = p;
    if (d < 0) {
        *p++ = '-';
        d = -d;
    }
    // Outside [1e-5, 1e6): exponent form (or zero, or not finite).
    if (!(d >= 1e-5 && d < 1e6))
        return 0;
    // X from the binary exponent (log10(2) ~ 1233 / 4096), then corrected
    // by the exact test on the scaled value.
    int e2 = 0;
    std::frexp(d, &e2);
    int x = ((e2 - 1) * 1233) >> 12;
    if (x < -4)
        x = -4;
    double scaled = d * kScale[x + 4];
    if (scaled >= 1e6 && x < 5)
        scaled = d * kScale[++x + 4];
    else if (scaled < 1e5 && x > -4)
        scaled = d * kScale[--x + 4];
    if (scaled < 1e5 || scaled >= 1e6)
        return 0;
    // To nearest, ties to even, on the exact value: scaled < 2^20, so its
    // fraction is exact too.
    uint32_t digits = static_cast<uint32_t>(scaled);
    const double fraction = scaled - digits;
    if (fraction > 0.5 || (fraction == 0.5 && (digits & 1) != 0))
        ++digits;
    if (digits == 1000000) { // rounded up to the next power of ten
        digits = 100000;
        if (++x > 5)
            return 0;
    }
    char six[6];
    for (int i = 5; i >= 0; --i) {
        six[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    int last = 5; // the last digit kept: trailing zeros of the fraction go
    while (last > x && last > 0 && six[last] == '0')
        --last;
    if (x >= 0) {
        std::memcpy(p, six, static_cast<std::size_t>(x) + 1);
        p += x + 1;
        if (last > x) {
            *p++ = '.';
            std::memcpy(p, six + x + 1, static_cast<std::size_t>(last - x));
            p += last - x;
        }
    } else {
        *p++ = '0';
        *p++ = '.';
        for (int i = -1; i > x; --i)
            *p++ = '0';
        std::memcpy(p, six, static_cast<std::size_t>(last) + 1);
        p += last + 1;
    }
    return static_cast<std::size_t>(p - first);
}

char* putValue(char* p, float value, bool decimalComma)
{
    char* const first = p;
    const std::size_t fast = putShortG(p, static_cast<double>(value));
    // Otherwise to_chars in general form with precision 6, which is "%g" in
    // the C locale.
    auto res = fast > 0 ? std::to_chars_result{p + fast, std::errc{}}
                        : std::to_chars(p, p + kMaxValue, static_cast<double>(value), std::chars_format::general, 6);
    if (res.ec != std::errc{})
        return first;
    if (decimalComma) {
        for (char* q = first; q != res.ptr; ++q)
            if (*q == '.')
                *q = ',';
    }
    return res.ptr;
}

// The value text of one column; a logger often repeats a value from one
// record to the next, and its text is then copied rather than formatted.
class ValueText {
public:
    explicit ValueText(bool decimalComma) : comma_(decimalComma) {}
    char* put(char* p, float value)
    {
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        if (!known_ || bits != bits_) {
            length_ = static_cast<std::size_t>(putValue(text_, value, comma_) - text_);
            bits_ = bits;
            known_ = true;
        }
        std::memcpy(p, text_, length_);
        return p + length_;
    }

private:
    bool comma_;
    bool known_ = false;
    uint32_t bits_ = 0;
    std::size_t length_ = 0;
    char text_[kMaxValue];
};

// Reading back: a line cut at ";" into at most this many fields (eight
// per row, more only when labels hold ";").
constexpr std::size_t kMaxFields = 64;

// Where the fields of a line begin and end; left uninitialised past
// `count`, since a row is split a million times per file.
struct Fields {
    std::string_view line;
    std::size_t begin[kMaxFields];
    std::size_t end[kMaxFields];
    std::size_t count = 0;
    std::string_view field(std::size_t i) const { return line.substr(begin[i], end[i] - begin[i]); }
    // Fields first..last (inclusive) as one text, with their ";" between.
    std::string_view span(std::size_t first, std::size_t last) const
    {
        return line.substr(begin[first], end[last] - begin[first]);
    }
};

bool splitFields(std::string_view line, Fields& out)
{
    out.line = line;
    out.count = 0;
    std::size_t at = 0;
    for (;;) {
        if (out.count == kMaxFields)
            return false;
        const std::size_t next = line.find(';', at);
        out.begin[out.count] = at;
        out.end[out.count] = next == std::string_view::npos ? line.size() : next;
        ++out.count;
        if (next == std::string_view::npos)
            return true;
        at = next + 1;
    }
}

bool readUnsigned(std::string_view text, unsigned& out)
{
    const char* end = text.data() + text.size();
    auto res = std::from_chars(text.data(), end, out);
    return !text.empty() && res.ec == std::errc{} && res.ptr == end;
}

// "%u-%u-%u %02u:%02u"; the minutes count from 1970-01-01 00:00 as written.
bool readDateTime(std::string_view text, CalendarTime& t, int64_t& minute)
{
    const std::size_t d1 = text.find('-');
    const std::size_t d2 = d1 == std::string_view::npos ? d1 : text.find('-', d1 + 1);
    const std::size_t sp = d2 == std::string_view::npos ? d2 : text.find(' ', d2 + 1);
    const std::size_t colon = sp == std::string_view::npos ? sp : text.find(':', sp + 1);
    if (colon == std::string_view::npos || colon - sp != 3 || text.size() - colon != 3)
        return false;
    if (!readUnsigned(text.substr(0, d1), t.year) || !readUnsigned(text.substr(d1 + 1, d2 - d1 - 1), t.month)
        || !readUnsigned(text.substr(d2 + 1, sp - d2 - 1), t.day) || !readUnsigned(text.substr(sp + 1, 2), t.hour)
        || !readUnsigned(text.substr(colon + 1), t.minute))
        return false;
    if (t.year > 999999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59)
        return false;
    minute = daysFromCivil(t.year, t.month, t.day) * 1440 + int64_t{t.hour} * 60 + t.minute;
    return true;
}

// The state text of a field: 0 ("Missing") and the codes that stateField writes.
bool readState(std::string_view text, uint8_t& code)
{
    if (text == "Valid")
        code = ValueState::Valid;
    else if (text == "OFL")
        code = ValueState::Overflow;
    else if (text == "Invalid")
        code = ValueState::Invalid;
    else if (text == "Missing")
        code = 0;
    else
        return false;
    return true;
}

// "%g" text, with "." or ","; inf and nan as to_chars writes them.
bool readValue(std::string_view text, float& value)
{
    char buf[kMaxValue];
    if (text.empty() || text.size() > sizeof buf)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        buf[i] = text[i] == ',' ? '.' : text[i];
    double d = 0;
    auto res = std::from_chars(buf, buf + text.size(), d, std::chars_format::general);
    if (res.ec != std::errc{} || res.ptr != buf + text.size())
        return false;
    value = static_cast<float>(d);
    return true;
}

// A state field and the value field after it: a value with "Valid", none otherwise.
bool readStateAndValue(std::string_view stateText, std::string_view valueText, uint8_t& state, float& value)
{
    if (!readState(stateText, state))
        return false;
    value = 0;
    return state == ValueState::Valid ? readValue(valueText, value) : valueText.empty();
}

} // namespace

CalendarTime calendarOfMinute(int64_t minute)
{
    return civilFromSeconds(minute * 60);
}

bool parseCsvHeader(std::string_view line, CsvHeaderFields& out)
{
    Fields f;
    if (!splitFields(line, f) || f.count < 5)
        return false;
    const std::string_view number = f.field(0);
    int64_t minute = 0;
    if (number.size() < 3 || number[0] != 'S' || !readUnsigned(number.substr(1), out.sensor) || out.sensor < 1
        || out.sensor > 256 || !readDateTime(f.field(f.count - 1), out.start, minute))
        return false;
    out.model.assign(f.field(1));
    out.name.assign(f.span(2, f.count - 3));
    out.serial.assign(f.field(f.count - 2));
    return true;
}

bool parseCsvRow(std::string_view line, CsvRow& out)
{
    Fields f;
    CalendarTime t;
    if (!splitFields(line, f) || f.count < 8 || !readDateTime(f.field(0), t, out.minute)
        || !readStateAndValue(f.field(1), f.field(2), out.state1, out.value1))
        return false;
    // The second state field is the sixth unless a label holds ";": then
    // the first field from the sixth on that reads as state and value.
    for (std::size_t k = 5; k + 3 <= f.count; ++k) {
        if (!readStateAndValue(f.field(k), f.field(k + 1), out.state2, out.value2))
            continue;
        out.label2 = f.field(3);
        out.label1 = f.span(4, k - 1);
        out.label3 = f.span(k + 2, f.count - 1);
        return true;
    }
    return false;
}

CalendarTime localCalendarTime(std::time_t t)
{
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return {};
    return calendarOf(tm);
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

const RecordTimeConverter::HourOffset& RecordTimeConverter::hourOf(int64_t t)
{
    for (const HourOffset& known : hours_)
        if (known.hour != INT64_MIN && t >= known.hour * kSecondsPerHour && t - known.hour * kSecondsPerHour < kSecondsPerHour)
            return known;
    const int64_t hour = floorDiv(t, kSecondsPerHour);
    HourOffset& slot = hours_[hour & 1];
    slot.hour = hour;
    slot.steady = false;
    // The zone's offset and daylight saving flag at the first and the last
    // second of the hour: when both agree, nothing changed in between (no
    // zone changes twice within an hour).
    const std::time_t first = static_cast<std::time_t>(hour * kSecondsPerHour);
    const std::time_t last = first + static_cast<std::time_t>(kSecondsPerHour - 1);
    std::tm a{}, b{};
    if (localtime_r(&first, &a) && localtime_r(&last, &b) && (a.tm_isdst > 0) == (b.tm_isdst > 0)) {
        const int64_t offset = shownOffset(first, a);
        if (offset == shownOffset(last, b)) {
            slot.steady = true;
            slot.dst = a.tm_isdst > 0;
            slot.offset = offset;
        }
    }
    return slot;
}

CalendarTime RecordTimeConverter::calendarAt(int64_t localSeconds)
{
    // Stamps come in order, mostly within one day: the date is worked out
    // once per day.
    if (dayStart_ == INT64_MIN || localSeconds < dayStart_ || localSeconds - dayStart_ >= kSecondsPerDay) {
        dayStart_ = floorDiv(localSeconds, kSecondsPerDay) * kSecondsPerDay;
        day_ = civilFromSeconds(dayStart_);
    }
    const auto ofDay = static_cast<uint32_t>(localSeconds - dayStart_);
    CalendarTime out = day_;
    out.hour = ofDay / 3600;
    out.minute = ofDay % 3600 / 60;
    return out;
}

bool RecordTimeConverter::local(int64_t t, CalendarTime& out, bool& dst)
{
    const HourOffset& h = hourOf(t);
    if (h.steady) {
        out = calendarAt(t + h.offset);
        dst = h.dst;
        return true;
    }
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    if (!localtime_r(&tt, &tm))
        return false;
    out = calendarOf(tm);
    dst = tm.tm_isdst > 0;
    return true;
}

CalendarTime RecordTimeConverter::toLocal(uint32_t minutes)
{
    const int64_t t = static_cast<int64_t>(base_) + static_cast<int64_t>(minutes) * 60;
    if (spanStart_ != INT64_MIN && t >= spanStart_ && t - spanStart_ < kSecondsPerHour)
        return calendarAt(t + spanShift_);
    CalendarTime out;
    bool dst = false;
    if (!local(t, out, dst))
        return {};
    const HourOffset here = hourOf(t);
    if (dst && !local(t - kSecondsPerHour, out, dst))
        return {};
    // The whole hour of t converts alike when it is steady, and for a
    // daylight saving hour so is the hour before, which the result falls in.
    if (here.steady) {
        const HourOffset& before = here.dst ? hourOf(t - kSecondsPerHour) : here;
        if (before.steady) {
            spanStart_ = here.hour * kSecondsPerHour;
            spanShift_ = here.dst ? before.offset - kSecondsPerHour : here.offset;
        }
    }
    return out;
}

void appendDateTime(std::string& out, const CalendarTime& t)
{
    char buf[kMaxDateTime];
    out.append(buf, putDateTime(buf, t));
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
    char buf[kMaxValue];
    out.append(buf, putValue(buf, value, decimalComma));
}

void appendCsvRows(std::string& out, const LoggedRecord* records, std::size_t count, const RowLabels& labels,
                   bool decimalComma)
{
    if (!records || count == 0)
        return;
    RecordTimeConverter clock;
    appendCsvRows(out, records, count, labels, decimalComma, clock);
}

void appendCsvRows(std::string& out, const LoggedRecord* records, std::size_t count, const RowLabels& labels,
                   bool decimalComma, RecordTimeConverter& clock)
{
    if (!records || count == 0)
        return;
    ValueText text1(decimalComma), text2(decimalComma);
    // Rows are written straight into the text, sized for the longest row
    // first and cut back to what was written.
    const std::size_t longestRow = kMaxDateTime + 1 + 8 + kMaxValue + 1 + labels.label2.size() + 1
                                   + labels.label1.size() + 1 + 8 + kMaxValue + 1 + labels.label3.size() + 2;
    // The fixed texts between the values, put together once per block.
    std::string middle = ";";
    appendOneLine(middle, labels.label2);
    middle += ';';
    appendOneLine(middle, labels.label1);
    middle += ';';
    std::string end = ";";
    appendOneLine(end, labels.label3);
    end += "\r\n";
    const std::size_t start = out.size();
    out.resize(start + count * longestRow);
    char* const first = out.data() + start;
    char* p = first;
    // The date part of the stamp, written once per day.
    CalendarTime day{};
    char dayText[kMaxDateTime];
    std::size_t dayLength = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const LoggedRecord& rec = records[i];
        const uint8_t state1 = rec.states & 0x0F;
        const uint8_t state2 = rec.states >> 4;
        const CalendarTime t = clock.toLocal(rec.minutes);
        if (dayLength == 0 || t.day != day.day || t.month != day.month || t.year != day.year) {
            day = t;
            char* q = putUnsigned(dayText, t.year);
            *q++ = '-';
            q = putUnsigned(q, t.month);
            *q++ = '-';
            q = putUnsigned(q, t.day);
            *q++ = ' ';
            dayLength = static_cast<std::size_t>(q - dayText);
        }
        std::memcpy(p, dayText, dayLength);
        p += dayLength;
        p = putTwoDigits(p, t.hour);
        *p++ = ':';
        p = putTwoDigits(p, t.minute);
        *p++ = ';';
        p = putState(p, state1);
        if (state1 == ValueState::Valid)
            p = text1.put(p, rec.value1);
        p = putText(p, middle);
        p = putState(p, state2);
        if (state2 == ValueState::Valid)
            p = text2.put(p, rec.value2);
        p = putText(p, end);
    }
    out.resize(start + static_cast<std::size_t>(p - first));
}

std::string csvHeader(uint8_t sensorNumber, std::string_view model, std::string_view name, std::string_view serial,
                      const CalendarTime& start)
{
    std::string out = "S";
    appendTwoDigits(out, sensorNumber + 1u);
    out.push_back(';');
    appendOneLine(out, model);
    out.push_back(';');
    appendOneLine(out, name);
    out.push_back(';');
    appendOneLine(out, serial);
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
