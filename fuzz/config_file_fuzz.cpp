// Fuzz target: any file content is either refused or split into clear text
// and hexadecimal text, and any hexadecimal text rebuilds an image.
#include <vector>

#include "setkeep/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    orb::LoadedConfig loaded;
    if (orb::parseConfigFile(bytes, orb::UiLanguage::English, loaded) == orb::ConfigFileResult::Ok)
        orb::imageFromHexText(loaded.hexText);
    orb::imageFromHexText(std::u16string(bytes.begin(), bytes.end()));
    return 0;
}
