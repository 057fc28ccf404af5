/*
 * Reads and writes the tool's settings as decimal text under the settings section of the profile.
 * Each reader falls back to the caller's default for a missing or unreadable value. The language
 * and separator readers also normalise numbers outside their codes.
 */
#include "tracepull/settings.h"

#include "platform/c_format.h"

namespace orb {
namespace {

// The whole text as a decimal number; false for a missing or unreadable one.
bool readNumber(const ProfileStore& profile, const char* key, long& out)
{
    const std::string text = profile.readString(kSettingsSection, key, "");
    if (text.empty())
        return false;
    const char* end = nullptr;
    out = platform::parseLongC(text.c_str(), &end);
    // The parse must consume the whole text, so a number followed by any other characters counts
    // as unreadable.
    return end == text.c_str() + text.size();
}

bool writeNumber(ProfileStore& profile, const char* key, long value)
{
    // Written with %ld so that readNumber parses it back to the same value.
    return profile.writeString(kSettingsSection, key, platform::formatC("%ld", value));
}

} // namespace

long defaultLanguageSetting(bool userLanguageIsGerman)
{
    return userLanguageIsGerman ? kLanguageGerman : kLanguageEnglish;
}

UiLanguage uiLanguage(long languageSetting)
{
    return languageSetting == kLanguageGerman ? UiLanguage::German : UiLanguage::English;
}

std::string defaultTransferFolder(std::string workingDirectory)
{
    // A separator is added only when missing: "/home/u" and "/home/u/" both give
    // "/home/u/DataTransfer/", and an empty directory gives "/DataTransfer/".
    if (workingDirectory.empty() || workingDirectory.back() != '/')
        workingDirectory.push_back('/');
    return workingDirectory + "DataTransfer/";
}

long readLanguageSetting(const ProfileStore& profile, long defaultValue)
{
    long v = 0;
    // A readable number outside the two language codes is rejected like a missing one, so the
    // caller's default applies.
    if (!readNumber(profile, kLanguageKey, v) || (v != kLanguageGerman && v != kLanguageEnglish))
        return defaultValue;
    return v;
}

long readDecSeparatorSetting(const ProfileStore& profile, long defaultValue)
{
    long v = 0;
    if (!readNumber(profile, kDecSeparatorKey, v))
        return defaultValue;
    // Any readable number other than the comma code, negative ones included, reads as the decimal
    // point.
    return v == kDecimalComma ? kDecimalComma : kDecimalPoint;
}

std::string readTransferFolder(const ProfileStore& profile, const std::string& defaultFolder)
{
    return profile.readString(kSettingsSection, kTransferFolderKey, defaultFolder);
}

bool writeLanguageSetting(ProfileStore& profile, long value) { return writeNumber(profile, kLanguageKey, value); }

bool writeDecSeparatorSetting(ProfileStore& profile, long value)
{
    return writeNumber(profile, kDecSeparatorKey, value);
}

bool writeTransferFolder(ProfileStore& profile, const std::string& folder)
{
    return profile.writeString(kSettingsSection, kTransferFolderKey, folder);
}

} // namespace orb
