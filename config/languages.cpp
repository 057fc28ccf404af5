/*
 * Keeps the measuring system's language as a row of the language table and uses that row to pick
 * the report's fixed texts and the character set for converting 8-bit system texts to and from
 * UTF-16. The row is stored by setSystemLanguage, which the stack's language report handler calls,
 * and is read on any thread. The stack application registers the handler when the stack starts and
 * removes it when it stops. The stack's SystemLanguage context records the listening state and the
 * last reported code. Unknown codes fall back to English.
 */
#include "config/languages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "config/service_client.h"
#include "fieldbus/parameter_record.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/service_requests.h"
#include "platform/codepage.h"
#include "platform/text_conversion.h"

namespace orb {

extern const char* const kLanguageTexts[kTextSlotCount * kLanguageCount];

namespace {

struct Language {
    int32_t systemCode;
    int32_t codePage; // 0: the system character table
};

// Row order selects the column of the text table.
constexpr Language kLanguages[kLanguageCount] = {
    {0, 0},       // German
    {1, 0},       // English
    {5, 0},       // French
    {6, 0},       // Italian
    {7, 0},       // Spanish
    {8, 0},       // Czech
    {9, 0},       // Polish
    {10, 0},      // Portuguese
    {11, 0},      // Danish
    {12, 0},      // Swedish
    {1035, 1252}, // Finnish
    {1038, 0},    // Hungarian
    {2052, 936},  // Simplified Chinese
    {1041, 932},  // Japanese
    {1042, 949},  // Korean
};
constexpr int kEnglishRow = 1;

// Units whose degree or micro sign a double-byte code page would take for
// the lead byte of one character.
constexpr const char* kUnitTexts[] = {"\xB0" "C", "\xB0" "F", "\xB5" "S", "\xB5" "g", "\xB5" "l"};

constexpr int kWesternCodePage = platform::CodePage::WesternEuropean;

// The current language as one word, so a reader never sees the texts of one
// language with the code page of another.
std::atomic<int> currentRow{kEnglishRow};

// If the conversion in codePage fails, the same bytes are converted again as code page 1252; that
// second result is returned unchecked.
std::u16string fromCodePage(int codePage, const char* bytes, size_t length)
{
    std::u16string out;
    if (!platform::multiByteToUnicode(codePage, bytes, length, out))
        platform::multiByteToUnicode(kWesternCodePage, bytes, length, out);
    return out;
}

void replaceAll(std::u16string& text, const std::u16string& from, const std::u16string& to)
{
    if (from.empty() || from == to)
        return;
    // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again. An empty `from` would match at every position, hence the early return.
    for (size_t pos = text.find(from); pos != std::u16string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

size_t boundedLength(const char* text, int length)
{
    if (!text)
        return 0;
    return length < 0 ? std::strlen(text) : static_cast<size_t>(length);
}

// An unknown code, for example 3, gives the English row, so every index this returns is within
// kLanguages.
int rowOf(int32_t code)
{
    for (int i = 0; i < kLanguageCount; ++i)
        if (kLanguages[i].systemCode == code)
            return i;
    return kEnglishRow;
}

void languageReportHandler(fieldbus::Stack& stack, fieldbus::StackEvent& event)
{
    if (event.code != fieldbus::EventCode::InboundRequest)
        return;
    const auto* record = reinterpret_cast<const ParameterRecord*>(event.param);
    if (record && record->service == kLanguageReportService && record->integerCount >= 2 && record->integers) {
        // Passing the code through rowOf stores English's code 1 when the report's code is
        // unknown, so the stored code always names a table row.
        const int32_t code = kLanguages[rowOf(record->integers[0])].systemCode;
        if (SystemLanguage* language = stackLanguage(stack))
            language->setCode(code);
        setSystemLanguage(code);
    }
    // Service 20 needs nothing more; every inbound request ends here.
    fieldbus::consumeEvent(event);
}

void languageListenerStarted(fieldbus::Stack& stack, void*) { startLanguageListener(stack); }
void languageListenerStopping(fieldbus::Stack& stack, void*) { stopLanguageListener(stack); }

} // namespace

void setSystemLanguage(int32_t code)
{
    currentRow.store(rowOf(code));
}

// Uses this stack's reported code, not currentRow, so it can differ from currentCodePage, which
// follows the last setSystemLanguage call.
int32_t SystemLanguage::codePage() const
{
    return kLanguages[rowOf(code())].codePage;
}

fieldbus::StackApplication languageApplication(SystemLanguage& language)
{
    fieldbus::StackApplication application;
    application.started = languageListenerStarted;
    application.stopping = languageListenerStopping;
    application.context = &language;
    return application;
}

SystemLanguage* stackLanguage(fieldbus::Stack& stack)
{
    return static_cast<SystemLanguage*>(stack.applicationContext());
}

void startLanguageListener(fieldbus::Stack& stack)
{
    if (SystemLanguage* language = stackLanguage(stack))
        language->setListening(true);
    fieldbus::addListener(stack, &languageReportHandler);
}

void stopLanguageListener(fieldbus::Stack& stack)
{
    fieldbus::removeListener(stack, &languageReportHandler);
    if (SystemLanguage* language = stackLanguage(stack))
        language->setListening(false);
}

bool isSystemReadyOn(fieldbus::Stack& stack)
{
    const SystemLanguage* language = stackLanguage(stack);
    // A stack whose context is not a SystemLanguage, that is one not built with
    // languageApplication, is never ready.
    return language && language->listening() && fieldbus::isStackReady(stack);
}

bool isSystemReady()
{
    return isSystemReadyOn(processStack());
}

int32_t currentCodePage()
{
    return kLanguages[currentRow.load()].codePage;
}

int32_t currentLanguageCode()
{
    return kLanguages[currentRow.load()].systemCode;
}

const char* slotText(int slot)
{
    if (slot < 0 || slot >= kTextSlotCount)
        return "";
    // Texts are stored slot by slot, 15 per slot. Slot 2 in the Korean row 14 is element 2 * 15 +
    // 14 = 44.
    return kLanguageTexts[slot * kLanguageCount + currentRow.load()];
}

std::u16string ansiToUnicode(const char* text, int length)
{
    return fromCodePage(platform::defaultAnsiCodePage(), text, boundedLength(text, length));
}

namespace {

// A double-byte code page converts the whole text at once. Each unit text is then converted both
// in that code page and in 1252, and the first rendering is replaced by the second. With code page
// 0, each byte goes through the system character table, or else alone through the default ANSI
// code page.
std::u16string textInRow(int row, const char* text, size_t n)
{
    const int32_t codePage = kLanguages[row].codePage;
    if (codePage != 0) {
        std::u16string out = fromCodePage(codePage, text, n);
        for (const char* unit : kUnitTexts) {
            const size_t unitLength = std::strlen(unit);
            replaceAll(out, fromCodePage(codePage, unit, unitLength), fromCodePage(kWesternCodePage, unit, unitLength));
        }
        return out;
    }
    const int ansi = platform::defaultAnsiCodePage();
    std::u16string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char16_t character;
        if (systemCharacterOf(static_cast<uint8_t>(text[i]), character))
            out.push_back(character);
        else
            out += fromCodePage(ansi, text + i, 1);
    }
    return out;
}

} // namespace

std::u16string systemTextToUnicode(const char* text, int length)
{
    return textInRow(currentRow.load(), text, boundedLength(text, length));
}

// A text may appear in several slots and matches in any of them. For example, the German and the
// English texts of slot 10 match, and an empty text matches nothing.
bool sameSlotText(const std::u16string& a, const std::u16string& b)
{
    // Every slot's text in every language, converted once.
    static const std::vector<std::u16string> texts = [] {
        std::vector<std::u16string> all(kTextSlotCount * kLanguageCount);
        for (int slot = 0; slot < kTextSlotCount; ++slot)
            for (int row = 0; row < kLanguageCount; ++row) {
                const char* text = kLanguageTexts[slot * kLanguageCount + row];
                all[slot * kLanguageCount + row] = textInRow(row, text, std::strlen(text));
            }
        return all;
    }();
    if (a.empty() || b.empty())
        return false;
    for (int slot = 0; slot < kTextSlotCount; ++slot) {
        const auto first = texts.begin() + slot * kLanguageCount;
        const auto last = first + kLanguageCount;
        if (std::find(first, last, a) != last && std::find(first, last, b) != last)
            return true;
    }
    return false;
}

int unicodeToSystemText(const std::u16string& text, char* buffer, int size)
{
    if (size <= 0 || !buffer)
        return 0;
    // At most size - 1 characters are written, one byte each. With size 4 and a 10-character text,
    // 3 bytes and a NUL are written and 3 is returned.
    const size_t limit = std::min(text.size(), static_cast<size_t>(size - 1));
    size_t i = 0;
    for (; i < limit; ++i) {
        uint8_t code;
        if (!systemCodeOf(text[i], code)) {
            std::string bytes;
            // A character that code page 1252 cannot convert, or that it turns into more than one
            // byte, is written as 0xFF.
            code = platform::unicodeToMultiByte(kWesternCodePage, &text[i], 1, bytes) && bytes.size() == 1
                       ? static_cast<uint8_t>(bytes[0])
                       : 0xFF;
        }
        buffer[i] = static_cast<char>(code);
    }
    buffer[i] = '\0';
    return static_cast<int>(i);
}

} // namespace orb
