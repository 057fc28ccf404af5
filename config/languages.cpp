#include "config/languages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "fieldbus/parameter_record.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/service_requests.h"
#include "platform/codepage.h"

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

struct SystemCharacter {
    uint8_t code;
    char16_t character;
};

// The system's own 8-bit set for the European languages: Central European
// letters in place of brackets, braces and the C1 range; the rest of the
// upper half as in Latin-1 where the pair is listed.
constexpr SystemCharacter kSystemCharacters[] = {
    {0x5B, u'\u0104'}, {0x5D, u'\u0106'}, {0x7B, u'\u0105'}, {0x7D, u'\u0107'},
    {0x81, u'\u010C'}, {0x82, u'\u010E'}, {0x83, u'\u0118'}, {0x84, u'\u011A'}, {0x85, u'\u0141'},
    {0x86, u'\u0143'}, {0x87, u'\u0147'}, {0x88, u'\u0158'}, {0x89, u'\u015A'}, {0x8A, u'\u0160'},
    {0x8B, u'\u0164'}, {0x8C, u'\u0152'}, {0x8D, u'\u017B'}, {0x8E, u'\u017D'},
    {0x91, u'\u010D'}, {0x92, u'\u010F'}, {0x93, u'\u0119'}, {0x94, u'\u011B'}, {0x95, u'\u0142'},
    {0x96, u'\u0144'}, {0x97, u'\u0148'}, {0x98, u'\u0159'}, {0x99, u'\u015B'}, {0x9A, u'\u0161'},
    {0x9B, u'\u0165'}, {0x9C, u'\u0153'}, {0x9D, u'\u017C'}, {0x9E, u'\u017E'},
    {0xD7, u'\u016E'}, {0xDE, u'\u0179'}, {0xF7, u'\u016F'}, {0xFE, u'\u017A'},
    {0xB5, 0xB5}, {0xBF, 0xBF}, {0xC0, 0xC0}, {0xC1, 0xC1}, {0xC2, 0xC2},
    {0xC4, 0xC4}, {0xC5, 0xC5}, {0xC6, 0xC6}, {0xC7, 0xC7}, {0xC8, 0xC8}, {0xC9, 0xC9},
    {0xCA, 0xCA}, {0xCB, 0xCB}, {0xCC, 0xCC}, {0xCD, 0xCD}, {0xCE, 0xCE}, {0xCF, 0xCF},
    {0xD1, 0xD1}, {0xD2, 0xD2}, {0xD3, 0xD3}, {0xD4, 0xD4}, {0xD6, 0xD6},
    {0xD8, 0xD8}, {0xD9, 0xD9}, {0xDA, 0xDA}, {0xDB, 0xDB}, {0xDC, 0xDC}, {0xDD, 0xDD},
    {0xE0, 0xE0}, {0xE1, 0xE1}, {0xE2, 0xE2},
    {0xE4, 0xE4}, {0xE5, 0xE5}, {0xE6, 0xE6}, {0xE7, 0xE7}, {0xE8, 0xE8}, {0xE9, 0xE9},
    {0xEA, 0xEA}, {0xEB, 0xEB}, {0xEC, 0xEC}, {0xED, 0xED}, {0xEE, 0xEE}, {0xEF, 0xEF},
    {0xF1, 0xF1}, {0xF2, 0xF2}, {0xF3, 0xF3}, {0xF4, 0xF4}, {0xF6, 0xF6},
    {0xF8, 0xF8}, {0xF9, 0xF9}, {0xFA, 0xFA}, {0xFB, 0xFB}, {0xFC, 0xFC}, {0xFD, 0xFD},
};
static_assert(sizeof kSystemCharacters / sizeof kSystemCharacters[0] == 90);

// Units whose degree or micro sign a double-byte code page would take for
// the lead byte of one character.
constexpr const char* kUnitTexts[] = {"\xB0" "C", "\xB0" "F", "\xB5" "S", "\xB5" "g", "\xB5" "l"};

constexpr int kWesternCodePage = platform::CodePage::WesternEuropean;

// The current language as one word, so a reader never sees the texts of one
// language with the code page of another.
std::atomic<int> currentRow{kEnglishRow};
std::atomic<bool> listenerRegistered{false};

bool systemCharacterOf(uint8_t code, char16_t& character)
{
    for (const auto& pair : kSystemCharacters)
        if (pair.code == code) {
            character = pair.character;
            return true;
        }
    return false;
}

bool systemCodeOf(char16_t character, uint8_t& code)
{
    for (const auto& pair : kSystemCharacters)
        if (pair.character == character) {
            code = pair.code;
            return true;
        }
    return false;
}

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
    for (size_t pos = text.find(from); pos != std::u16string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

size_t boundedLength(const char* text, int length)
{
    if (!text)
        return 0;
    return length < 0 ? std::strlen(text) : static_cast<size_t>(length);
}

void languageReportHandler(fieldbus::StackEvent& event)
{
    if (event.code != fieldbus::EventCode::InboundRequest)
        return;
    const auto* record = reinterpret_cast<const ParameterRecord*>(event.param);
    if (record && record->service == kLanguageReportService && record->integerCount >= 2 && record->integers)
        setSystemLanguage(record->integers[0]);
    // Service 20 needs nothing more; every inbound request ends here.
    fieldbus::consumeEvent(event);
}

} // namespace

void setSystemLanguage(int32_t code)
{
    int row = kEnglishRow;
    for (int i = 0; i < kLanguageCount; ++i)
        if (kLanguages[i].systemCode == code) {
            row = i;
            break;
        }
    currentRow.store(row);
}

void startLanguageListener()
{
    listenerRegistered.store(true);
    fieldbus::addListener(&languageReportHandler);
}

void stopLanguageListener()
{
    fieldbus::removeListener(&languageReportHandler);
    listenerRegistered.store(false);
}

bool isSystemReady()
{
    return listenerRegistered.load() && fieldbus::isStackReady();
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
    return kLanguageTexts[slot * kLanguageCount + currentRow.load()];
}

std::u16string ansiToUnicode(const char* text, int length)
{
    return fromCodePage(platform::defaultAnsiCodePage(), text, boundedLength(text, length));
}

std::u16string systemTextToUnicode(const char* text, int length)
{
    const size_t n = boundedLength(text, length);
    const int32_t codePage = currentCodePage();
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

int unicodeToSystemText(const std::u16string& text, char* buffer, int size)
{
    if (size <= 0 || !buffer)
        return 0;
    const size_t limit = std::min(text.size(), static_cast<size_t>(size - 1));
    size_t i = 0;
    for (; i < limit; ++i) {
        uint8_t code;
        if (!systemCodeOf(text[i], code)) {
            std::string bytes;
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
