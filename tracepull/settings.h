// Where the tool keeps its settings in the per-user profile (section
// "Settings") and how stored values read back. Called on the user-interface
// thread; plain values.
#pragma once
#include <string>
#include "platform/message_sink.h"
#include "platform/profile_store.h"

namespace orb {

// The per-user profile the tool keeps its settings and address history under.
constexpr const char* kTracepullProfileOrganisation = "KMX GmbH";
constexpr const char* kTracepullProfileApplication = "Tracepull";

inline constexpr const char* kSettingsSection = "Settings";
inline constexpr const char* kLanguageKey = "Language";
inline constexpr const char* kDecSeparatorKey = "DecSeperator";
inline constexpr const char* kTransferFolderKey = "TransferFolder";

// "Language": 0 German, 1 English.
constexpr long kLanguageGerman = 0;
constexpr long kLanguageEnglish = 1;
// "DecSeperator": 0 point, 1 comma.
constexpr long kDecimalPoint = 0;
constexpr long kDecimalComma = 1;

// The default when nothing is stored: German for a German user, else English.
long defaultLanguageSetting(bool userLanguageIsGerman);
UiLanguage uiLanguage(long languageSetting);
// The working directory + "DataTransfer" + separator.
std::string defaultTransferFolder(std::string workingDirectory);

// A stored language that is neither 0 nor 1 selects no text column; it reads
// as the default, as does a missing or unreadable value.
long readLanguageSetting(const ProfileStore& profile, long defaultValue);
// A stored separator above 1 reads as the decimal point.
long readDecSeparatorSetting(const ProfileStore& profile, long defaultValue);
std::string readTransferFolder(const ProfileStore& profile, const std::string& defaultFolder);

bool writeLanguageSetting(ProfileStore& profile, long value);
bool writeDecSeparatorSetting(ProfileStore& profile, long value);
bool writeTransferFolder(ProfileStore& profile, const std::string& folder);

} // namespace orb
