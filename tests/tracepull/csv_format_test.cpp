#include "tracepull/csv_format.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale.h>
#include <string>
#include <vector>

using namespace orb;

namespace {

void useTimeZone(const char* tz)
{
    setenv("TZ", tz, 1);
    tzset();
}

std::string row(const LoggedRecord& rec, bool comma)
{
    const std::string l1 = "L1", l2 = "L2", l3 = "L3";
    std::string out;
    appendCsvRows(out, &rec, 1, RowLabels{l1, l2, l3}, comma);
    return out;
}

std::string dateOf(uint32_t minutes)
{
    std::string out;
    appendDateTime(out, RecordTimeConverter().toLocal(minutes));
    return out;
}

} // namespace

TEST(CsvFormat, RowsFollowStatesValuesAndSeparatorSetting)
{
    useTimeZone("UTC");
    struct Case {
        uint8_t states;
        float v1, v2;
        bool comma;
        const char* expected;
    };
    const Case cases[] = {
        {0x11, 12.5f, 3.25f, false, "2000-1-1 00:00;Valid;12.5;L2;L1;Valid;3.25;L3\r\n"},
        {0x11, 12.5f, 3.25f, true, "2000-1-1 00:00;Valid;12,5;L2;L1;Valid;3,25;L3\r\n"},
        {0x13, 1.0f, 3.25f, false, "2000-1-1 00:00;OFL;;L2;L1;Valid;3.25;L3\r\n"},
        {0x41, 7.0f, 1.0f, false, "2000-1-1 00:00;Valid;7;L2;L1;Invalid;;L3\r\n"},
        // Codes other than 1, 3 and 4 are missing values.
        {0x52, 1.0f, 1.0f, false, "2000-1-1 00:00;Missing;;L2;L1;Missing;;L3\r\n"},
        {0xF0, 1.0f, 1.0f, false, "2000-1-1 00:00;Missing;;L2;L1;Missing;;L3\r\n"},
        // "%g": six significant digits, exponent form when very large or small.
        {0x11, 123456789.0f, 0.00001f, false, "2000-1-1 00:00;Valid;1.23457e+08;L2;L1;Valid;1e-05;L3\r\n"},
        {0x11, -0.0001f, 1234567.0f, true, "2000-1-1 00:00;Valid;-0,0001;L2;L1;Valid;1,23457e+06;L3\r\n"},
        {0x11, 0.1f, 100000.0f, false, "2000-1-1 00:00;Valid;0.1;L2;L1;Valid;100000;L3\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(row({c.states, 0, c.v1, c.v2}, c.comma), c.expected);
    }
}

TEST(CsvFormat, CommaSettingIsTheOnlySourceOfCommasUnderAGermanLocale)
{
    useTimeZone("UTC");
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    locale_t previous = uselocale(german);
    const std::string point = row({0x11, 0, 12.5f, 1234.5f}, false);
    const std::string comma = row({0x11, 0, 12.5f, 1234.5f}, true);
    uselocale(previous);
    freelocale(german);
    EXPECT_EQ(point, "2000-1-1 00:00;Valid;12.5;L2;L1;Valid;1234.5;L3\r\n");
    EXPECT_EQ(comma, "2000-1-1 00:00;Valid;12,5;L2;L1;Valid;1234,5;L3\r\n");
}

TEST(CsvFormat, TimeStampsInUtc)
{
    useTimeZone("UTC");
    EXPECT_EQ(dateOf(0), "2000-1-1 00:00");
    EXPECT_EQ(dateOf(1440), "2000-1-2 00:00");
    EXPECT_EQ(dateOf(262080 + 90), "2000-7-1 01:30");
    EXPECT_EQ(dateOf(0xFFFFFF), "2031-11-24 20:15"); // the largest 24-bit stamp
}

TEST(CsvFormat, TimeStampsInBerlinIgnoreDaylightSaving)
{
    useTimeZone("Europe/Berlin");
    EXPECT_EQ(dateOf(0), "2000-1-1 00:00");
    EXPECT_EQ(dateOf(1440), "2000-1-2 00:00");
    // 182 days in: 2000-07-01, in summer time. The logger's minutes do not
    // follow it, so the hour that local time would add is taken off again.
    EXPECT_EQ(dateOf(262080), "2000-7-1 00:00");
    EXPECT_EQ(dateOf(262080 + 90), "2000-7-1 01:30");
    // Back in winter time nothing is taken off.
    EXPECT_EQ(dateOf(335 * 1440 + 61), "2000-12-1 01:01");
    useTimeZone("UTC");
}

// The converter asks the C library once per hour of stamps; its answers
// must equal asking it for every stamp, as below, in zones whose offset
// changes on the hour, at half hours, by half an hour, backwards in winter,
// at odd minutes, and with leap seconds. Every minute of the days around
// each change is compared, and a sparse sweep covers the 24-bit range.
TEST(CsvFormat, TimeStampsEqualAskingTheCLibraryForEachStamp)
{
    const char* zones[] = {"UTC", "Europe/Berlin", "America/New_York", "America/Sao_Paulo", "Australia/Lord_Howe",
                           "Europe/Dublin", "Asia/Kathmandu", "right/Europe/Berlin",
                           "XST-5:45XDT-6:15,M3.5.0/2:10,M10.5.0/3:20"};
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        useTimeZone(zone);
        std::tm start{};
        start.tm_year = 100;
        start.tm_mday = 1;
        start.tm_isdst = -1;
        const std::time_t base = std::mktime(&start);
        auto byTheLibrary = [base](uint32_t minutes) {
            std::time_t t = base + static_cast<std::time_t>(minutes) * 60;
            std::tm tm{};
            localtime_r(&t, &tm);
            if (tm.tm_isdst > 0) {
                t -= 3600;
                localtime_r(&t, &tm);
            }
            std::string out;
            appendDateTime(out, {static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
                                 static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour),
                                 static_cast<unsigned>(tm.tm_min)});
            return out;
        };
        auto offsetAt = [base](uint32_t minutes) {
            const std::time_t t = base + static_cast<std::time_t>(minutes) * 60;
            std::tm tm{};
            localtime_r(&t, &tm);
            return tm.tm_gmtoff * 2 + (tm.tm_isdst > 0);
        };
        std::vector<uint32_t> stamps;
        constexpr uint32_t kLast = 0xFFFFFF;
        for (uint32_t m = 0; m <= kLast - 1440; m += 1440)
            if (offsetAt(m) != offsetAt(m + 1440))
                for (uint32_t k = m >= 1440 ? m - 1440 : 0; k < std::min(m + 2 * 1440, kLast); ++k)
                    stamps.push_back(k);
        ASSERT_TRUE(std::string(zone) == "UTC" || std::string(zone) == "Asia/Kathmandu" || stamps.size() > 1000);
        for (uint32_t m = 0; m <= kLast - 97; m += 97)
            stamps.push_back(m);
        stamps.push_back(kLast);
        RecordTimeConverter converter;
        int mismatches = 0;
        for (uint32_t m : stamps) {
            std::string got;
            appendDateTime(got, converter.toLocal(m));
            if (got != byTheLibrary(m) && ++mismatches <= 5)
                ADD_FAILURE() << "minute " << m << ": " << got << " instead of " << byTheLibrary(m);
        }
        EXPECT_EQ(mismatches, 0);
    }
    useTimeZone("UTC");
}

TEST(CsvFormat, HeaderLineAndEmptyLine)
{
    EXPECT_EQ(csvHeader(0, "PT100", "Boiler", "SN-4", {2024, 3, 9, 7, 5}),
              "S01;PT100;Boiler;SN-4;2024-3-9 07:05\r\n\r\n");
    EXPECT_EQ(csvHeader(255, "", "", "", {2024, 12, 31, 23, 59}), "S256;;;;2024-12-31 23:59\r\n\r\n");
}

// Texts from the logger that hold a line break stay on their line, so the
// file keeps one row per record.
TEST(CsvFormat, LineBreaksInTheLoggersTextsBecomeSpaces)
{
    useTimeZone("UTC");
    EXPECT_EQ(csvHeader(0, "PT\r\n100", "Boi\nler", "SN\r4", {2024, 3, 9, 7, 5}),
              "S01;PT  100;Boi ler;SN 4;2024-3-9 07:05\r\n\r\n");
    const std::string l1 = "a\nb", l2 = "c\r\nd", l3 = "e\r";
    const LoggedRecord rec{0x11, 0, 1.0f, 2.0f};
    std::string out;
    appendCsvRows(out, &rec, 1, RowLabels{l1, l2, l3}, false);
    EXPECT_EQ(out, "2000-1-1 00:00;Valid;1;c  d;a b;Valid;2;e \r\n");
}

TEST(CsvFormat, HeaderTimeIsLocal)
{
    useTimeZone("Europe/Berlin");
    const CalendarTime t = localCalendarTime(1720000000); // 2024-07-03 09:46:40 UTC
    useTimeZone("UTC");
    EXPECT_EQ(csvHeader(1, "M", "N", "S", t), "S02;M;N;S;2024-7-3 11:46\r\n\r\n");
}

TEST(CsvFormat, FileNames)
{
    EXPECT_EQ(csvFileStem(0, "A/B\\C"), "S01_ABC_");
    EXPECT_EQ(csvFileStem(10, "../x"), "S11_..x_"); // no way out of the folder
    EXPECT_EQ(csvFilePath("/data/", "S01_X_", 1), "/data/S01_X_001.csv");
    EXPECT_EQ(csvFilePath("/data/", "S01_X_", 42), "/data/S01_X_042.csv");
    EXPECT_EQ(csvFilePath("/data/", "S01_X_", 1000), "/data/S01_X_1000.csv");
}

// The values are printed without printf; they must read exactly as "%g" of
// the value widened to double does in the C locale.
TEST(CsvFormat, ValuesMatchPrintfGeneralFormat)
{
    const float table[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 4.2f, 60.25f, -273.15f, 99999.5f, 999999.0f, 999999.5f,
                           1000000.0f, 1234567.0f, 0.0001f, 0.00001f, 0.000123456f, 1e-5f, 123456.7f, 1e38f,
                           FLT_MAX, -FLT_MAX, FLT_MIN, FLT_TRUE_MIN, 1.0f / 3.0f, 2.5f, 0.5f, 5e-7f,
                           INFINITY, -INFINITY};
    std::vector<float> values(std::begin(table), std::end(table));
    // And a sweep over bit patterns across every exponent.
    for (uint32_t bits = 0; bits < 0x7F800000u; bits += 0x0001F3A7u)
        values.push_back(std::bit_cast<float>(bits));
    // Values that print without an exponent take a shorter road: a dense
    // sweep of that range and its edges, both signs, and halfway cases
    // (seven digits ending in 5), which printf rounds to even.
    for (uint32_t bits = std::bit_cast<uint32_t>(0.00009f); bits < std::bit_cast<uint32_t>(1.1e6f); bits += 509) {
        values.push_back(std::bit_cast<float>(bits));
        values.push_back(-std::bit_cast<float>(bits));
    }
    for (float tie : {0.5f, 1.5f, 2.5f, 12345.25f, 12345.75f, 99999.95f, 100000.5f, 100001.5f, 999998.5f, 999999.5f,
                      0.0001f, 0.00009999995f, 0.000099999f, 0.00012345675f, 1e5f, 1e6f, 999999.0f})
        values.push_back(tie);
    for (float v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g", static_cast<double>(v));
        std::string out;
        orb::appendValue(out, v, false);
        ASSERT_EQ(out, expected) << std::hexfloat << v;
    }
}
