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
};
constexpr int kTextCount = 22;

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

} // namespace orb
