// Where the tool keeps its settings in the per-user profile and how stored
// values read back. Any thread; plain values.
#pragma once
#include <string>
#include <string_view>
#include "link/message_sink.h"

namespace orb {

inline constexpr std::string_view kProfileOrganisation = "KMX GmbH";
inline constexpr std::string_view kProfileApplication = "Tracepull";

inline constexpr std::string_view kSettingsSection = "Settings";
inline constexpr std::string_view kLanguageKey = "Language";
inline constexpr std::string_view kDecSeparatorKey = "DecSeperator";
inline constexpr std::string_view kTransferFolderKey = "TransferFolder";

// "Language": 0 German, 1 English.
constexpr long kLanguageGerman = 0;
constexpr long kLanguageEnglish = 1;
// "DecSeperator": 0 point, 1 comma.
constexpr long kDecimalPoint = 0;
constexpr long kDecimalComma = 1;

// The default when nothing is stored: German for a German user, else English.
inline long defaultLanguageSetting(bool userLanguageIsGerman)
{
    return userLanguageIsGerman ? kLanguageGerman : kLanguageEnglish;
}

// A stored value that is neither 0 nor 1 selects no language column; it is
// read as the default.
inline long languageSettingFromStored(long stored, long fallback)
{
    return stored == kLanguageGerman || stored == kLanguageEnglish ? stored : fallback;
}

inline UiLanguage uiLanguage(long languageSetting)
{
    return languageSetting == kLanguageGerman ? UiLanguage::German : UiLanguage::English;
}

// A stored separator above 1 reads as the decimal point.
inline long decSeparatorFromStored(long stored)
{
    return stored == kDecimalComma ? kDecimalComma : kDecimalPoint;
}

// The working directory + "DataTransfer" + separator.
inline std::string defaultTransferFolder(std::string workingDirectory)
{
    if (workingDirectory.empty() || workingDirectory.back() != '/')
        workingDirectory.push_back('/');
    return workingDirectory + "DataTransfer/";
}

} // namespace orb
