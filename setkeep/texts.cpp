/*
 * Holds the user-interface text table and the helpers that pick a language and fill in
 * placeholders. kTexts pairs each UiText slot with an English and a German string, indexed by the
 * enum's value, and a static_assert ties the table's length to the enum's last member. uiText
 * picks a column. Its overload, pageFooter and otherControllerQuestion copy a text and replace
 * placeholders in the copy. chooseUiLanguage and desktopLanguage both judge a locale name by its
 * first two letters through one shared matcher.
 */
#include "setkeep/texts.h"

#include <cstddef>
#include <iterator>

#include "platform/text_conversion.h"

namespace orb {

namespace {

// One table row; both pointers point at string literals with static storage, so callers may keep
// the pointer uiText returns.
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

    {u"No configuaration", u"Keine Konfiguration"},
    {u"Configuration read from ORB", u"Einstellungen vom ORB gelesen"},
    {u"Loaded from %s", u"Einstellungen von %s"},
    {u"Read from ORB failed !", u"Read from ORB failed !"},
    {u"Saved to %s", u"Gespeichert als %s"},
    {u"Written to ORB", u"Einstellungen zum ORB geschrieben"},
    {u"Write to ORB failed !", u"Write to ORB failed !"},
    {u"Connecting to %s \u2026", u"Verbinde mit %s \u2026"},
    {u"Reading from ORB ...", u"Reading from ORB ..."},
    {u"Waiting for %s \u2026", u"Warte auf %s \u2026"},
    {u"Writing to ORB ...", u"Writing to ORB ..."},
    {u"Cancelling the read \u2026", u"Lesen wird abgebrochen \u2026"},
    {u"Read from ORB cancelled", u"Lesen vom ORB abgebrochen"},
    {u"Cancelling the write \u2026", u"Schreiben wird abgebrochen \u2026"},
    {u"Write to ORB cancelled", u"Schreiben zum ORB abgebrochen"},
    {u"%s records read", u"%s Datens\u00e4tze gelesen"},
    {u"Building the report \u2026", u"Bericht wird erstellt \u2026"},

    {u"Read from ORB failed", u"Fehler beim Lesen der Einstellungen vom ORB"},
    {u"Write to ORB failed", u"Fehler beim Schreiben der Einstellungen zum ORB"},
    {u"Note:\r\nCheck that no terminal is in setting mode (to leave setting mode press M-key).",
     u"Hinweis:\r\nStellen Sie sicher, dass sich alle am System angeschlossenen Terminals im "
     u"Messwertanzeige-Modus befinden.\r\nZum Erreichen der Messwertanzeige M-Taste dr\u00fccken.\r\n\r\n"
     u"Es ist nicht m\u00f6glich die Konfiguration zum ORB zu schreiben wenn die ORB-Einstellungen gesperrt "
     u"sind.\r\nDas Schlosssymbol neben der Zeitanzeige ist dann geschlossen"},
    {u"no bus address from the system within %s s", u"keine Busadresse vom System innerhalb von %s s"},
    {u"no answer within %s s", u"keine Antwort innerhalb von %s s"},
    {u"request refused (status %s)", u"Anfrage abgelehnt (Status %s)"},
    {u"the connection was lost", u"die Verbindung wurde unterbrochen"},
    {u"the component list names no controller", u"die Komponentenliste nennt keine Zentrale"},

    {u"Connection", u"Verbindung"},
    {u"Unable to Connect\n", u"Es konnte keine Verbindung hergestellt werden\n"},
    {u"Verbindung/Connection", u"Verbindung/Connection"},
    {u"Es konnte keine Verbindung hergestellt werden\nUnable to Connect",
     u"Es konnte keine Verbindung hergestellt werden\nUnable to Connect"},
    {u"name not found", u"Name nicht gefunden"},
    {u"connection refused", u"Verbindung abgewiesen"},
    {u"no answer within 20 s", u"keine Antwort innerhalb von 20 s"},
    {u"not reachable", u"nicht erreichbar"},

    {u"Error", u"Fehler"},
    {u"Unable to write file %s.\r\nCheck write protection.",
     u"Speichern der Datei %s nicht m\u00F6glich.\r\nEventuell ist die Datei schreibgesch\u00FCtzt."},
    {u"Unable to read file %s", u"Laden der Datei %s ist nicht m\u00F6glich."},
    {u"Configuration data is corrupted", u"Die Datei enth\u00E4lt keine oder fehlerhafte ORB-Einstellungen."},
    {u"The file is too large to be a settings file", u"Die Datei ist zu gro\u00DF f\u00FCr eine Einstellungsdatei."},
    {u"Settings were stored using an old software version.\r\nIt is not possible to display the settings in clear text.",
     u"Einstellungen wurden mit einer alten Sofwareversion gespeichert.\r\nDie Klartextdarstellung der Einstellungen "
     u"ist nicht m\u00f6glich."},
};
// This catches a row added or removed without a matching enum member, but only by count. A row out
// of order still compiles, so rows must follow the enum's order exactly.
static_assert(std::size(kTexts) == static_cast<size_t>(UiText::OldFileNote) + 1, "one pair per UiText");

} // namespace

const char16_t* uiText(UiText slot, UiLanguage language)
{
    // There is no range check: slot must be a declared UiText, because its value is used directly
    // as the array index.
    const Pair& pair = kTexts[static_cast<int>(slot)];
    // Every language other than German, including Other, gets the English column.
    return language == UiLanguage::German ? pair.german : pair.english;
}

std::u16string uiText(UiText slot, UiLanguage language, std::u16string_view insert)
{
    // The text is copied into a std::u16string so the replacement never touches the static
    // literal.
    std::u16string text = uiText(slot, language);
    // Only the first "%s" is replaced; a text without one comes back unchanged and insert is
    // dropped. For example, LoadedFrom with "a.cfg" gives "Loaded from a.cfg".
    const auto at = text.find(u"%s");
    if (at != std::u16string::npos)
        text.replace(at, 2, insert);
    return text;
}

namespace {

// True when the name's primary language is the two letters `code` (lower case).
bool primaryLanguageIs(std::string_view name, const char code[2])
{
    // The lowering is ASCII only and applies to the name alone, so code must already be lower
    // case.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The third character, if there is one, must end the language part. So "de", "DE_at" and
    // "de.UTF-8" match, while "deu" does not.
    return name.size() >= 2 && lower(name[0]) == code[0] && lower(name[1]) == code[1] &&
           (name.size() == 2 || name[2] == '_' || name[2] == '-' || name[2] == '.');
}

} // namespace

UiLanguage chooseUiLanguage(std::string_view localeName)
{
    // An empty or unrecognised name gives English.
    return primaryLanguageIs(localeName, "de") ? UiLanguage::German : UiLanguage::English;
}

UiLanguage desktopLanguage(std::string_view localeName)
{
    // German is tested first, so a German locale never falls into the English checks below.
    if (primaryLanguageIs(localeName, "de"))
        return UiLanguage::German;
    // An empty name, "C", any name starting with "C." such as "C.UTF-8", and "POSIX" count as
    // English. Anything else, such as "fr_FR", is Other.
    if (primaryLanguageIs(localeName, "en") || localeName.empty() || localeName == "C" ||
        localeName.rfind("C.", 0) == 0 || localeName == "POSIX")
        return UiLanguage::English;
    return UiLanguage::Other;
}

std::u16string pageFooter(UiLanguage language, unsigned page)
{
    std::u16string text = uiText(UiText::PageFooter, language);
    // Only the first "%u" is filled; a footer text without one is returned as it stands.
    const auto at = text.find(u"%u");
    if (at != std::u16string::npos) {
        std::u16string number;
        // std::to_string yields ASCII digits only, so widening each char to char16_t is exact.
        // Page 12 turns "Page %u" into "Page 12".
        for (const char c : std::to_string(page))
            number += static_cast<char16_t>(c);
        text.replace(at, 2, number);
    }
    return text;
}

namespace {

// Replaces only the first occurrence of field, with the value converted from UTF-8 to UTF-16
// first.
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
    // Each replacement searches the text as the previous one left it, so the order of these three
    // calls decides which fields are found.
    replaceField(text, u"{file}", fileSerial);
    replaceField(text, u"{system}", systemSerial);
    replaceField(text, u"{address}", address);
    return text;
}

} // namespace orb
