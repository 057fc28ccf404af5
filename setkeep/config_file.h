// The configuration file: the clear-text report, a marker, the image as
// hexadecimal text and a CRC-16, saved as UTF-16 and loaded in that form, as
// 8-bit text or as an old bare image; plus the image's hexadecimal text.
// User-interface thread (any thread for the pure functions); results are
// owned by the caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/message_sink.h"

namespace orb {

// Files longer than this are refused as too large. Saving has no limit of
// its own, so the guard sits far above any system's configuration (a large
// system's file is over half a megabyte) and only stops absurd inputs.
constexpr size_t kMaxConfigFileSize = 64u * 1024 * 1024;
// Image bytes per line of the hexadecimal text.
constexpr int kHexBytesPerLine = 17;

// Separates the clear text from the hexadecimal section.
extern const char16_t kConfigMarker[];
constexpr size_t kConfigMarkerLength = 44;

enum class ConfigFileResult {
    Ok = 0,
    CannotWrite = 1, // "Unable to write file %s. ..."
    CannotRead = 2,  // "Unable to read file %s"
    Corrupted = 3,   // "Configuration data is corrupted"
    TooLarge = 4,    // "The file is too large to be a settings file"
};

enum class ConfigFileKind { Utf16 = 0, EightBit = 1, Old = 2 };

struct LoadedConfig {
    std::u16string clearText;
    std::u16string hexText;
    ConfigFileKind kind = ConfigFileKind::Utf16;
};

// Table-driven CRC-16, polynomial 0x1021, initial value 0, no reflection.
uint16_t crc16(const uint8_t* bytes, size_t length);

// Two upper-case digits per byte, "\r\n" after every 17th byte.
std::u16string hexTextFromImage(const uint8_t* bytes, size_t length);
// The image rebuilt from its hexadecimal text: pairs of characters, "\r\n"
// pairs skipped, an odd last character ignored, a pair that holds no
// hexadecimal number skipped.
std::vector<uint8_t> imageFromHexText(const std::u16string& hexText);

// The bytes of a saved file: FF FE, then clear text, marker, hexadecimal
// text and the four checksum digits as UTF-16 little-endian.
std::vector<uint8_t> buildConfigFile(const std::u16string& clearText, const std::u16string& hexText);
// Recognises and checks a whole file's bytes. `out` is written only on Ok.
ConfigFileResult parseConfigFile(const std::vector<uint8_t>& bytes, UiLanguage language, LoadedConfig& out);

// Writes the file beside `path` and renames it over `path` once complete, so
// a failed save leaves any earlier file as it was. On CannotWrite,
// `systemError` (when given) receives the errno that said why.
ConfigFileResult saveConfigFile(const std::string& path, const std::u16string& clearText, const std::u16string& hexText,
                                int* systemError = nullptr);
// 0 when saveConfigFile could write `path` (tried without writing it),
// else the errno that says why not.
int probeConfigFileWritable(const std::string& path);
// Reads and checks `path`; `out` is written only on Ok. On CannotRead,
// `systemError` (when given) receives the errno that said why.
ConfigFileResult loadConfigFile(const std::string& path, UiLanguage language, LoadedConfig& out,
                                int* systemError = nullptr);

// Texts of the error boxes: caption and message with the path in place.
std::u16string configFileErrorCaption(UiLanguage language);
std::u16string configFileMessage(ConfigFileResult result, UiLanguage language, const std::u16string& path);
// The clear text of a loaded old file.
std::u16string oldFileNote(UiLanguage language);

} // namespace orb
