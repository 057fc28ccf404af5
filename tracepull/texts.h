// The tool's two-language text table (English and German) and the few
// fixed texts beside it. Any thread; returned views point at static text.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include "platform/message_sink.h"
#include "platform/text_conversion.h"

namespace orb {

enum class Text : uint8_t {
    Browse,
    StartTransfer,
    Quit,
    DecimalPoint,
    DecimalComma,
    RestartLogging,
    ColumnNumber,
    ColumnModel,
    ColumnName,
    ColumnSerial,
    ColumnValues,
    TitleBeforeLanguage,
    TitleAfterLanguage,
    FolderPickerTitle,
    RestartQuestionCaption,
    RestartQuestion,
    ProtectedMode,
    EmptyList,
    DownloadAborted, // holds "%i" for the retry count
    CannotCreateFile,
    CannotCreateFolder, // holds "%s" for the folder
    CannotConnect,
    // The chart of downloaded files.
    Chart,
    ChartTitle,
    Time,
    ResetZoom,
    ExportPng,
    ExportSvg,
    Close,
    ChartNotOurs,     // "%s" for the file, "%i" for the line
    ChartNoValues,    // "%s" for the file
    ChartCannotRead,  // "%s" for the file
    ChartTooLarge,    // "%s" for the file
    CannotWriteImage, // "%s" for the file
};
constexpr int kTextCount = 34;

// Caption of every message box but the restart question.
inline constexpr std::u16string_view kProgramName = u"Tracepull";
// The same word in both languages, so it is not part of the table.
inline constexpr std::u16string_view kErrorText = u"Error";
inline constexpr std::string_view kVersionText = "V1.00";

// A language other than German reads the English column.
std::u16string_view text(UiLanguage language, Text id);

// Replaces the first "%i" of a table text by the number, or "%s" by the text.
std::u16string withNumber(std::u16string_view pattern, long number);
std::u16string withText(std::u16string_view pattern, std::u16string_view insert);

// What went wrong when an exchange ended without its answer; the second
// line of a message, after the table's text where the table has one.
enum class Failure : uint8_t {
    ConnectNameNotFound,
    ConnectRefused,
    ConnectTimedOut,
    ConnectUnreachable,
    ListUnanswered,
    ListRefused,
    ListUnreadable,
    BlockUnanswered,
    BlockRefused,
    BlockUnreadable,
    RestartUnanswered,
    RestartRefused,
    ConnectionLost,         // while listing or restarting
    ConnectionLostInSensor, // while downloading a sensor
};

struct FailureDetail {
    std::string peer;   // "host:port" as connected to
    std::string sensor; // "S02"
    uint32_t timeoutMs = 0;
    long status = 0;
    uint32_t saved = 0; // records of the sensor written to its file
};

std::u16string failureText(UiLanguage language, Failure failure, const FailureDetail& detail);
// "500 s", or "300 ms" for a time that is no whole number of seconds.
std::string durationText(uint32_t ms);

// The status line while the tool waits; "…" ends each.
enum class Waiting : uint8_t { Connecting, SensorList, Block, Restart };
std::u16string waitingText(UiLanguage language, Waiting what, const std::string& peer, const std::string& sensor = {});

// The system's 8-bit texts (sensor model, name, serial number) for display:
// the system writes them in its Western code page, not in UTF-8.
std::u16string sensorTextToUnicode(std::string_view text);

} // namespace orb
