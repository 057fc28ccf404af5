// The system's languages: which language the measuring system reports, the
// report's fixed texts in that language, and conversion between the system's
// 8-bit texts and UTF-16. The listener runs on the stack's thread, the
// conversions on any thread; returned texts are static or owned by the caller.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "fieldbus/stack.h"

namespace orb {

constexpr int kLanguageCount = 15;
constexpr int kTextSlotCount = 18;

// Text slots of the report (the slot's English text in the comment).
namespace TextSlot {
constexpr int AlarmLinkOverview = 0;  // "Alarm link overview"
constexpr int Alarm = 1;              // "Alarm"
constexpr int Designation = 2;        // "Designation"
constexpr int Below = 3;              // "<"
constexpr int Above = 4;              // ">"
constexpr int HysteresisShort = 5;    // "Hyst.:"
constexpr int MeasuredVariable = 6;   // "Measured variable"
constexpr int MainVariable = 7;       // "Main variable"
constexpr int AdjoiningVariable = 8;  // "Adjoining variable"
constexpr int LimitValue = 9;         // "Limit value"
constexpr int LowerLimit = 10;        // "Lower limit"
constexpr int UpperLimit = 11;        // "Upper limit"
constexpr int Hysteresis = 12;        // "Hysteresis"
constexpr int RelayOutput = 13;       // "Relay output"
constexpr int NoRelayOutput = 14;     // "No relay output"
constexpr int SelectRelay = 15;       // "Select relay for alarm link"
constexpr int AlarmCaps = 16;         // "ALARM"
constexpr int InvalidValue = 17;      // "Invalid measured value"
} // namespace TextSlot

// The service of the system's language report, and of the inbound request
// that is consumed without action.
constexpr int16_t kLanguageReportService = 6;
constexpr int16_t kIgnoredInboundService = 20;

// Selects the language whose system code is `code` (English when unknown)
// for the report's texts and conversions below.
void setSystemLanguage(int32_t code);

// One stack's language listener: whether it is registered and the language
// its system last reported. Written on that stack's thread, read on any; it
// must outlive the stack it is the application of.
class SystemLanguage {
public:
    bool listening() const { return listening_.load(); }
    // The system's code of the reported language (English until a report came).
    int32_t code() const { return code_.load(); }
    // Its code page; 0 = system character table.
    int32_t codePage() const;

    void setListening(bool listening) { listening_.store(listening); }
    void setCode(int32_t code) { code_.store(code); }

private:
    std::atomic<bool> listening_{false};
    std::atomic<int32_t> code_{1};
};

// The application that registers the language listener of `language` with
// a stack when it starts and removes it when it stops.
fieldbus::StackApplication languageApplication(SystemLanguage& language);
// The language listener of a stack built with languageApplication, else null.
SystemLanguage* stackLanguage(fieldbus::Stack& stack);
// Registers / removes the language report handler with the stack (on its
// thread, or before it runs). A report also selects the report's language.
void startLanguageListener(fieldbus::Stack& stack);
void stopLanguageListener(fieldbus::Stack& stack);
// True while the stack's handler is registered and its node has an address.
bool isSystemReadyOn(fieldbus::Stack& stack);
// The same for the process's own stack (processStack()).
bool isSystemReady();

// An 8-bit system text of `length` bytes (negative: up to its NUL) in the
// current language's character set, as UTF-16.
std::u16string systemTextToUnicode(const char* text, int length);
// True when `a` and `b` are texts of the same slot, each in some language:
// the same fixed text of reports read in two languages.
bool sameSlotText(const std::u16string& a, const std::u16string& b);
// Writes `text` as an 8-bit system text (system character table, else code
// page 1252, else 0xFF) into `buffer` of `size` bytes, always NUL-terminated
// when size > 0; returns the number of characters written.
int unicodeToSystemText(const std::u16string& text, char* buffer, int size);
// The current language's text of a slot (8-bit, its character set); "" for a
// slot out of range. Static storage.
const char* slotText(int slot);
// Code page of the current language; 0 = system character table.
int32_t currentCodePage();
// The system's code of the current language (English until a report came).
int32_t currentLanguageCode();
// Bytes in the platform's default ANSI code page as UTF-16 (negative length:
// up to the NUL).
std::u16string ansiToUnicode(const char* text, int length = -1);

} // namespace orb
