#include "setkeep/texts.h"

#include <cstddef>

#include "platform/text_conversion.h"

namespace orb {

namespace {

struct Pair {
    const char16_t* english;
    const char16_t* german;
};

// In the order of UiText.
constexpr Pair kTexts[] = {
    {u"&Options", u"&Optionen"},
    {u"L&anguage", u"&Sprache/Language"},
    {u"&Read configuaration from ORB", u"Einstellungen &vom ORB lesen"},
    {u"&Write configuration to ORB", u"Einstellungen &zum ORB schreiben"},
    {u"&Load configuration from file", u"Einstellungen &aus Datei laden"},
    {u"&Save configuration to file", u"Einstellungen &in Datei speichern"},
    {u"&Print ...\tCtrl+P", u"&Drucken ...\tStrg+P"},
    {u"Print pre&view", u"&Seitenansicht"},
    {u"&Quit", u"&Beenden"},
    {u"Orbilink settings", u"Orbilink Einstellungen"},
    {u"Page %u", u"Seite %u"},
    {u"&Cancel", u"&Abbrechen"},
    {u"A configuration is being read from the system. Cancel the read and close?",
     u"Die Einstellungen werden gerade vom ORB gelesen. Lesen abbrechen und beenden?"},
    {u"Writing to the system cannot be interrupted; the window can be closed when it has ended.",
     u"Das Schreiben zum ORB kann nicht unterbrochen werden; das Fenster kann danach geschlossen werden."},
    {u"Compare with file...", u"Mit Datei vergleichen..."},
    {u"Compare configurations", u"Einstellungen vergleichen"},
    {u"Component", u"Komponente"},
    {u"Setting", u"Einstellung"},
    {u"File", u"Datei"},
    {u"Current", u"Aktuell"},
    {u"The configurations are equal.", u"Die Einstellungen sind gleich."},
    {u"added", u"hinzugef\u00fcgt"},
    {u"removed", u"entfernt"},
    {u"Configuration data (not in the clear text)", u"Konfigurationsdaten (nicht im Klartext)"},
    {u"Export &PDF...", u"&PDF exportieren..."},
    {u"Close", u"Schlie\u00dfen"},
    {u"The file was saved from the system controller with serial number {file}.\r\n"
     u"The system at {address} has the controller with serial number {system}.\r\n\r\n"
     u"Write the configuration to this system anyway?",
     u"Die Datei wurde von der Systemzentrale mit der Seriennummer {file} gespeichert.\r\n"
     u"Das System bei {address} hat die Zentrale mit der Seriennummer {system}.\r\n\r\n"
     u"Die Einstellungen trotzdem zu diesem System schreiben?"},
};

} // namespace

static_assert(sizeof kTexts / sizeof kTexts[0] == static_cast<size_t>(UiText::OtherController) + 1, "one pair per UiText");

const char16_t* uiText(UiText slot, UiLanguage language)
{
    const Pair& pair = kTexts[static_cast<int>(slot)];
    return language == UiLanguage::German ? pair.german : pair.english;
}

namespace {

// True when the name's primary language is the two letters `code` (lower case).
bool primaryLanguageIs(std::string_view name, const char code[2])
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return name.size() >= 2 && lower(name[0]) == code[0] && lower(name[1]) == code[1] &&
           (name.size() == 2 || name[2] == '_' || name[2] == '-' || name[2] == '.');
}

} // namespace

UiLanguage chooseUiLanguage(std::string_view localeName)
{
    return primaryLanguageIs(localeName, "de") ? UiLanguage::German : UiLanguage::English;
}

UiLanguage desktopLanguage(std::string_view localeName)
{
    if (primaryLanguageIs(localeName, "de"))
        return UiLanguage::German;
    if (primaryLanguageIs(localeName, "en") || localeName.empty() || localeName == "C" ||
        localeName.rfind("C.", 0) == 0 || localeName == "POSIX")
        return UiLanguage::English;
    return UiLanguage::Other;
}

std::u16string pageFooter(UiLanguage language, unsigned page)
{
    std::u16string text = uiText(UiText::PageFooter, language);
    const auto at = text.find(u"%u");
    if (at != std::u16string::npos) {
        std::u16string number;
        for (const char c : std::to_string(page))
            number += static_cast<char16_t>(c);
        text.replace(at, 2, number);
    }
    return text;
}

namespace {

void replaceField(std::u16string& text, std::u16string_view field, const std::string& utf8)
{
    const auto at = text.find(field);
    if (at != std::u16string::npos)
        text.replace(at, field.size(), utf8ToUtf16(utf8));
}

} // namespace

std::u16string otherControllerQuestion(UiLanguage language, const std::string& fileSerial,
                                       const std::string& systemSerial, const std::string& address)
{
    std::u16string text = uiText(UiText::OtherController, language);
    replaceField(text, u"{file}", fileSerial);
    replaceField(text, u"{system}", systemSerial);
    replaceField(text, u"{address}", address);
    return text;
}

} // namespace orb
