/*
 * Turns each UiText slot into its English or German string from a table indexed by the slot's
 * numeric value, decides German from a locale name, and builds the page footer by putting the page
 * number where "%u" stands in that slot's text. uiText is the one lookup; pageFooter builds on it
 * and chooseUiLanguage stands alone.
 */
#include "setkeep/gui/ui_texts.h"

namespace orb {

namespace {

// The two translations of one slot, both pointing at string literals that live as long as the
// program.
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
};

} // namespace

const char16_t* uiText(UiText slot, UiLanguage language)
{
    // The slot's numeric value is the index, so the table's entries must stay in the order of
    // UiText.
    const Pair& pair = kTexts[static_cast<int>(slot)];
    // Every language other than German, Other included, gets the English text.
    return language == UiLanguage::German ? pair.german : pair.english;
}

UiLanguage chooseUiLanguage(std::string_view localeName)
{
    // Only the first two letters count, in either case, followed by nothing, '_', '-' or '.':
    // "de", "DE_AT", "de-CH" and "de.UTF-8" give German; "dev", "en_US" and "d" give English.
    const bool german = localeName.size() >= 2 && (localeName[0] == 'd' || localeName[0] == 'D') &&
                        (localeName[1] == 'e' || localeName[1] == 'E') &&
                        (localeName.size() == 2 || localeName[2] == '_' || localeName[2] == '-' || localeName[2] == '.');
    return german ? UiLanguage::German : UiLanguage::English;
}

std::u16string pageFooter(UiLanguage language, unsigned page)
{
    std::u16string text = uiText(UiText::PageFooter, language);
    // Only the first "%u" is replaced; a text without one comes back unchanged.
    const auto at = text.find(u"%u");
    if (at != std::u16string::npos) {
        std::u16string number;
        // to_string yields ASCII digits, which widen one by one: page 12 gives "Page 12" or "Seite
        // 12".
        for (const char c : std::to_string(page))
            number += static_cast<char16_t>(c);
        text.replace(at, 2, number);
    }
    return text;
}

} // namespace orb
