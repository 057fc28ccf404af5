// Fuzz target: any file content is either refused or split into clear text
// and hexadecimal text (an old bare image becomes a note and its hexadecimal
// text), and any hexadecimal text rebuilds an image. A file built from the
// input's texts (split at its first NUL) loads back as the same texts.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "setkeep/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    const orb::UiLanguage language = size % 2 ? orb::UiLanguage::German : orb::UiLanguage::English;
    orb::LoadedConfig loaded;
    if (orb::parseConfigFile(bytes, language, loaded) == orb::ConfigFileResult::Ok)
        orb::imageFromHexText(loaded.hexText);
    // Any text rebuilds an image; a short stretch shows it as well as all.
    orb::imageFromHexText(std::u16string(bytes.begin(), bytes.begin() + std::min<size_t>(size, 1024)));

    const std::u16string whole(bytes.begin(), bytes.end());
    const size_t nul = whole.find(u'\0');
    if (nul == std::u16string::npos)
        return 0;
    const std::u16string clearText = whole.substr(0, nul);
    std::u16string hexText = whole.substr(nul + 1);
    hexText.resize(hexText.find(u'\0') == std::u16string::npos ? hexText.size() : hexText.find(u'\0'));
    // The marker, or the end of clear text running into it, would end the
    // clear text early: the format has no escape for it.
    const std::u16string_view marker(orb::kConfigMarker, orb::kConfigMarkerLength);
    if ((clearText + std::u16string(marker)).find(marker) != clearText.size())
        return 0;
    orb::LoadedConfig again;
    if (orb::parseConfigFile(orb::buildConfigFile(clearText, hexText), language, again) != orb::ConfigFileResult::Ok ||
        again.clearText != clearText || again.hexText != hexText)
        std::abort();
    return 0;
}
