/*
 * Supplies the tool's user-facing texts in English and German. Fixed texts come from a table
 * indexed by enum Text. Failure and waiting messages come from tables whose named placeholders are
 * filled from a FailureDetail. withNumber and withText put one value into the first %i or %s of a
 * fixed text, while fill replaces every named placeholder. Each table must stay in its enum's
 * order, since lookups index it by the enum's value without a bounds check.
 */
#include "tracepull/texts.h"

#include "platform/c_format.h"
#include "platform/codepage.h"

namespace orb {
namespace {

// Both members point to string literals, so the tables own no storage and can be constexpr.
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
    {u"Chart", u"Diagramm"},
    {u"Chart of the logged values", u"Diagramm der aufgezeichneten Messwerte"},
    {u"Time", u"Zeit"},
    {u"Reset zoom", u"Zoom zurücksetzen"},
    {u"Export PNG...", u"Als PNG exportieren..."},
    {u"Export SVG...", u"Als SVG exportieren..."},
    {u"Close", u"Schließen"},
    {u"%s is not a file of logged values (line %i).", u"%s ist keine Datei mit aufgezeichneten Messwerten (Zeile %i)."},
    {u"%s holds no valid values.", u"%s enthält keine gültigen Messwerte."},
    {u"Unable to read file %s.", u"Datei %s kann nicht gelesen werden."},
    {u"%s is too large for a chart.", u"%s ist zu groß für ein Diagramm."},
    {u"Unable to write file %s.", u"Datei %s kann nicht geschrieben werden."},
};

// Only the first placeholder is replaced, and a pattern without one comes back unchanged;
// withNumber on "Error %i" with 7 gives "Error 7".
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
    // The value of id must be below kTextCount, the size of the table.
    const auto& pair = kTable[static_cast<int>(id)];
    // Any language other than German selects the English text.
    return language == UiLanguage::German ? pair.german : pair.english;
}

std::u16string withNumber(std::u16string_view pattern, long number)
{
    // formatC yields only ASCII digits and a minus sign, so widening each byte to a char16_t is
    // exact.
    const std::string digits = platform::formatC("%ld", number);
    return replaceFirst(pattern, u"%i", std::u16string(digits.begin(), digits.end()));
}

std::u16string withText(std::u16string_view pattern, std::u16string_view insert)
{
    return replaceFirst(pattern, u"%s", insert);
}

std::u16string sensorTextToUnicode(std::string_view text)
{
    std::u16string out;
    // Sensor texts are 8-bit bytes as the system sent them, decoded with the Western European code
    // page rather than as UTF-8.
    platform::multiByteToUnicode(platform::CodePage::WesternEuropean, text.data(), text.size(), out);
    return out;
}

namespace {

// In the order of enum Failure; {peer}, {sensor}, {t}, {status} and {saved}
// are filled in.
constexpr TextPair kFailures[] = {
    {u"{peer}: the name was not found.", u"{peer}: Der Name wurde nicht gefunden."},
    {u"{peer}: the connection was refused.", u"{peer}: Die Verbindung wurde abgewiesen."},
    {u"{peer}: no answer within {t}.", u"{peer}: Keine Antwort innerhalb von {t}."},
    {u"{peer}: the address cannot be reached.", u"{peer}: Die Adresse ist nicht erreichbar."},
    {u"No reply from {peer} to the sensor list after {t}.",
     u"Keine Antwort von {peer} auf die Anfrage der Sensorliste nach {t}."},
    {u"{peer} refused the sensor list (status {status}).", u"{peer} hat die Sensorliste abgelehnt (Status {status})."},
    {u"The sensor list from {peer} could not be read.", u"Die Sensorliste von {peer} ist nicht lesbar."},
    {u"No reply from {peer} to the values of {sensor} after 3 attempts of {t}; {saved} records were saved.",
     u"Keine Antwort von {peer} auf die Anfrage der Werte von {sensor} nach 3 Versuchen zu je {t}; "
     u"{saved} Datensätze wurden gespeichert."},
    {u"{peer} refused the values of {sensor} (status {status}); {saved} records were saved.",
     u"{peer} hat die Werte von {sensor} abgelehnt (Status {status}); {saved} Datensätze wurden gespeichert."},
    {u"The values of {sensor} from {peer} could not be read; {saved} records were saved.",
     u"Die Werte von {sensor} von {peer} sind nicht lesbar; {saved} Datensätze wurden gespeichert."},
    {u"No reply from {peer} to the restart of logging after {t}.",
     u"Keine Antwort von {peer} auf den Neustart der Aufzeichnung nach {t}."},
    {u"{peer} refused the restart of logging (status {status}).",
     u"{peer} hat den Neustart der Aufzeichnung abgelehnt (Status {status})."},
    {u"The connection to {peer} was lost.", u"Die Verbindung zu {peer} wurde unterbrochen."},
    {u"The connection to {peer} was lost; {saved} records of {sensor} were saved.",
     u"Die Verbindung zu {peer} wurde unterbrochen; {saved} Datensätze von {sensor} wurden gespeichert."},
};

constexpr TextPair kWaiting[] = {
    {u"Connecting to {peer}…", u"Verbindung zu {peer} wird hergestellt…"},
    {u"Waiting for the sensor list from {peer}…", u"Warte auf die Sensorliste von {peer}…"},
    {u"Waiting for the logger at {peer}: values of {sensor}…", u"Warte auf den Logger bei {peer}: Werte von {sensor}…"},
    {u"Waiting for the logger at {peer} to restart logging…", u"Warte auf den Neustart der Aufzeichnung bei {peer}…"},
};

std::u16string replaceAll(std::u16string text, std::u16string_view placeholder, const std::u16string& insert)
{
    // The search resumes after the inserted text, so an insert that itself contains the
    // placeholder is not expanded again and the loop ends.
    for (auto at = text.find(placeholder); at != std::u16string::npos; at = text.find(placeholder, at + insert.size()))
        text.replace(at, placeholder.size(), insert);
    return text;
}

// Widens byte by byte, which is exact only for ASCII; it is used here only for durations and
// formatted numbers.
std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string fill(const TextPair& pair, UiLanguage language, const FailureDetail& d)
{
    // Every placeholder is replaced whether or not the chosen text names it, so a text simply
    // ignores the detail fields it does not use.
    std::u16string out = language == UiLanguage::German ? pair.german : pair.english;
    // The peer is what was typed; it may hold any UTF-8.
    out = replaceAll(out, u"{peer}", utf8ToUtf16(d.peer));
    out = replaceAll(out, u"{sensor}", utf8ToUtf16(d.sensor));
    out = replaceAll(out, u"{t}", ascii(durationText(d.timeoutMs)));
    out = replaceAll(out, u"{status}", ascii(platform::formatC("%ld", d.status)));
    // saved is cast to unsigned so that it matches the %u format.
    out = replaceAll(out, u"{saved}", ascii(platform::formatC("%u", static_cast<unsigned>(d.saved))));
    return out;
}

} // namespace

std::string durationText(uint32_t ms)
{
    // Whole seconds print as seconds: 3000 gives "3 s", 500000 gives "500 s", 0 gives "0 s", and
    // 1500 gives "1500 ms".
    if (ms % 1000 == 0)
        return platform::formatC("%u s", static_cast<unsigned>(ms / 1000));
    return platform::formatC("%u ms", static_cast<unsigned>(ms));
}

std::u16string failureText(UiLanguage language, Failure failure, const FailureDetail& detail)
{
    // The connection entries use only {peer}, plus {t} for no answer, so their other detail fields
    // may stay unset.
    return fill(kFailures[static_cast<int>(failure)], language, detail);
}

std::u16string waitingText(UiLanguage language, Waiting what, const std::string& peer, const std::string& sensor)
{
    // Only peer and sensor are set; the waiting texts name no other placeholder, so the remaining
    // fields keep FailureDetail's defaults.
    FailureDetail d;
    d.peer = peer;
    d.sensor = sensor;
    return fill(kWaiting[static_cast<int>(what)], language, d);
}

} // namespace orb
