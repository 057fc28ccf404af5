#include "tracepull/texts.h"

#include "platform/c_format.h"

namespace orb {
namespace {

struct TextPair {
    const char16_t* english;
    const char16_t* german;
};

// In the order of enum Text.
constexpr TextPair kTable[kTextCount] = {
    {u"Browse", u"Durchsuchen"},
    {u"Start transfer", u"Transfer starten"},
    {u"Quit", u"Beenden"},
    {u"Decimal point (e.g. 12.34)", u"Dezimaltrennung Punkt (z.B. 12.34)"},
    {u"Decimal comma (e.g. 12,34)", u"Dezimaltrennung Komma (z.B. 12,34)"},
    {u"Restart Logging", u"Aufzeichnung neu starten"},
    {u"No.", u"Nr."},
    {u"Model", u"Modell"},
    {u"Name", u"Name"},
    {u"Serial-No.", u"Serien-Nr."},
    {u"Number of values", u"Anzahl Werte"},
    {u"Data transfer", u"ORB Tracemove Veltra"},
    {u"ORB Tracemove Veltra", u"ORB Tracemove Veltra"},
    {u"Choose a directory for measured value file(s).\nFor each probe a separate file is created.",
     u"Ordner zum Abspeichern der Messwert-Datei(en) wählen.\nFür jeden gewählten Sensor wird eine eigene Datei erzeugt."},
    {u"Attention", u"Achtung"},
    {u"The recorded measurement data of the selected sensors is deleted\nand the recording of measurement data is "
     u"restarted.\n\nWould you like to restart the recording of measurement data?",
     u"Die aufgezeichneten Messdaten der ausgewählten Sensoren werden gelöscht\nund die Aufzeichnung der Messdaten "
     u"wird neu gestartet.\n\nWollen Sie die Aufzeichnung von Messdaten neu starten?"},
    {u"System is in protected mode.\nAccess not possible.",
     u"Die Einstellungen des Systems sind gesperrt.\nDie Aktion kann nicht ausgeführt werden."},
    {u"No logged measures value data available.", u"Es stehen keine aufgezeichneten Messdaten zur Verfügung."},
    {u"Data transfer aborted.\nError %i",
     u"Der Datentransfer wurde wegen einer Übertragungsstörung abgebrochen.\nFehler %i"},
    {u"Unable to create file.", u"Datei kann nicht angelegt werden."},
    {u"Unable to create directory %s.", u"Verzeichnis kann nicht angelegt werden %s."},
    {u"Unable to create connection.", u"Es konnte keine Verbindung hergestellt werden."},
};

std::u16string replaceFirst(std::u16string_view pattern, std::u16string_view placeholder, std::u16string_view insert)
{
    std::u16string out(pattern);
    const auto at = out.find(placeholder);
    if (at != std::u16string::npos)
        out.replace(at, placeholder.size(), insert);
    return out;
}

} // namespace

std::u16string_view text(UiLanguage language, Text id)
{
    const auto& pair = kTable[static_cast<int>(id)];
    return language == UiLanguage::German ? pair.german : pair.english;
}

std::u16string withNumber(std::u16string_view pattern, long number)
{
    const std::string digits = platform::formatC("%ld", number);
    return replaceFirst(pattern, u"%i", std::u16string(digits.begin(), digits.end()));
}

std::u16string withText(std::u16string_view pattern, std::u16string_view insert)
{
    return replaceFirst(pattern, u"%s", insert);
}

} // namespace orb
