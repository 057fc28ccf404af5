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

std::u16string utf8ToUtf16(std::string_view in)
{
    std::u16string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        char32_t cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        bool ok = i + len <= in.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(in[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr char32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view in)
{
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace orb
