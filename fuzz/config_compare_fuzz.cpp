// Fuzz target: any two configurations (report text and hexadecimal text,
// however broken) are read back and compared both ways, and the changes
// format as lines and JSON.
#include <string>

#include "platform/text_conversion.h"
#include "setkeep/config_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Four parts split at NUL bytes: A's report, A's hex, B's report, B's hex.
    std::string parts[4];
    int part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && part < 3)
            ++part;
        else
            parts[part].push_back(static_cast<char>(data[i]));
    }
    orb::LoadedConfig a{orb::utf8ToUtf16(parts[0]), orb::utf8ToUtf16(parts[1])};
    orb::LoadedConfig b{orb::utf8ToUtf16(parts[2]), orb::utf8ToUtf16(parts[3])};
    for (const auto& comparison : {orb::compareConfigs(a, b), orb::compareConfigs(b, a)}) {
        orb::comparisonLines(comparison, orb::UiLanguage::German);
        orb::comparisonJson(comparison);
    }
    return 0;
}
