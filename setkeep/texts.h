// The configuration tool's text table: every menu caption, the printed page
// header and footer, the about box and the address dialog, in English and
// German, plus the choice of language at start-up. Plain data, any thread;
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
};

const char16_t* uiText(UiText slot, UiLanguage language);

constexpr const char16_t* kWindowTitle = u"ORB Setkeep Veltra";
constexpr const char16_t* kAboutTitle = u"Info";
constexpr const char16_t* kAboutText = u"ORB Setkeep Veltra 1.00";

// German for any German locale name ("de", "de_AT", "de-CH.UTF-8"), else English.
UiLanguage chooseUiLanguage(std::string_view localeName);
// The desktop's language as the connection message tells it apart: German,
// English (also for the neutral "C" and "POSIX" locales), else Other.
UiLanguage desktopLanguage(std::string_view localeName);

// The page footer with the page number in place.
std::u16string pageFooter(UiLanguage language, unsigned page);

// The question before a write whose file was saved from another controller,
// with both serial numbers and the system's "host:port" in place.
std::u16string otherControllerQuestion(UiLanguage language, const std::string& fileSerial,
                                       const std::string& systemSerial, const std::string& address);

} // namespace orb
