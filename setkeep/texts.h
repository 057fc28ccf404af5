// The configuration tool's text table: every menu caption, status text,
// message and the printed page header and footer, English and German side
// by side, plus the choice of language at start-up. Plain data, any thread;
// the texts are static.
#pragma once
#include <string>
#include <string_view>

#include "platform/message_sink.h"

namespace orb {

enum class UiText {
    MainMenu,      // the main popup, 32778
    LanguageMenu,  // the language submenu, 32779
    Read,          // 32775
    Write,         // 32772
    Load,          // 32771
    Save,          // 32774
    Print,         // 57607, shows "Ctrl+P" but has no accelerator
    PrintPreview,  // right after Print
    Quit,          // 57665
    PageHeader,    // printed at the top of each page
    PageFooter,    // "%u" is the page number
    Cancel,        // ends a running read, 32790
    CloseWhileReading, // asked when the window is closed during a read
    WriteRunning,  // said when the window is closed during a write
    CompareWithFile,   // right after Load
    CompareTitle,      // the compare window's title
    CompareComponent,  // the compare window's columns
    CompareSetting,
    CompareFile,       // the file picked to compare with
    CompareHeld,       // the configuration the window holds
    CompareEqual,      // shown when nothing differs
    CompareAdded,      // a component only in the held configuration
    CompareRemoved,    // a component only in the file
    CompareRecords,    // the group of records the clear text does not show
    ExportPdf,
    Close,
    OtherController, // asked before writing a file from another controller

    // The status panes; "%s" is a path, an address or a count.
    NoConfiguration,
    ReadFromSystem,
    LoadedFrom,
    ReadFailed,      // English in both
    SavedTo,
    WrittenToSystem,
    WriteFailed,     // English in both
    Connecting,
    ReadingFromSystem, // English in both
    WaitingFor,
    WritingToSystem, // English in both
    CancellingRead,
    ReadCancelled,
    CancellingWrite,
    WriteCancelled,
    RecordsRead,
    BuildingReport,

    // The boxes after a failed transfer and why it failed; "%s" a number.
    ReadFailedCaption,
    WriteFailedCaption,
    FailureNote,
    NoBusAddress,
    NoAnswer,
    RequestRefused,
    ConnectionLost,
    NoController,

    // The connection message; a desktop in neither language gets both.
    ConnectCaption,
    ConnectText,
    ConnectCaptionBoth,
    ConnectTextBoth,
    ConnectNameNotFound,
    ConnectRefused,
    ConnectNoAnswer,
    ConnectUnreachable,

    // The configuration file's boxes; "%s" is the path.
    FileErrorCaption,
    CannotWriteFile,
    CannotReadFile,
    FileCorrupted,
    FileTooLarge,
    OldFileNote, // the clear text of a file saved by an old version
};

// A language other than German reads the English column.
const char16_t* uiText(UiText slot, UiLanguage language);
// The text with its first "%s" replaced by `insert`.
std::u16string uiText(UiText slot, UiLanguage language, std::u16string_view insert);

constexpr const char16_t* kWindowTitle = u"ORB Setkeep Veltra";
constexpr const char16_t* kAboutTitle = u"Info";
constexpr const char16_t* kAboutText = u"ORB Setkeep Veltra 1.00";
// Texts the same in both languages: the language names, the help menu and
// its one command with its OK, the file dialogs' filters and the names a
// save suggests.
constexpr const char16_t* kEnglishName = u"English";
constexpr const char16_t* kGermanName = u"Deutsch";
constexpr const char16_t* kHelpMenu = u"&?";
constexpr const char16_t* kAboutCommand = u"Inf&o...";
constexpr const char16_t* kAboutOk = u"OK";
constexpr const char16_t* kFileFilter = u"Orbilink Configuration (*.cfg);;All Files (*.*)";
constexpr const char16_t* kPdfFilter = u"PDF (*.pdf);;All Files (*.*)";
constexpr const char16_t* kSuggestedFileName = u"ConfigData.cfg";
constexpr const char16_t* kSuggestedComparisonName = u"Comparison.pdf";
// The address dialog's title, and its refusal of a too long text ("%s" the
// longest allowed): the framework's own message, German everywhere.
constexpr const char16_t* kAddressTitle = u"Enter IP address of ORBILINK system";
constexpr const char16_t* kAddressTooLong = u"Geben Sie bitte nicht mehr als %s Zeichen ein.";

// German for any German locale name ("de", "de_AT", "de-CH.UTF-8"), else English.
UiLanguage chooseUiLanguage(std::string_view localeName);
// The desktop's language as the connection message tells it apart: German,
// English (also for the neutral "C" and "POSIX" locales), else Other.
UiLanguage desktopLanguage(std::string_view localeName);

// The page footer with the page number in place.
std::u16string pageFooter(UiLanguage language, unsigned page);

// The caption and text of a message box.
struct ConnectFailureText {
    std::u16string caption;
    std::u16string text;
};

// The question before a write whose file was saved from another controller,
// with both serial numbers and the system's "host:port" in place.
std::u16string otherControllerQuestion(UiLanguage language, const std::string& fileSerial,
                                       const std::string& systemSerial, const std::string& address);

} // namespace orb
