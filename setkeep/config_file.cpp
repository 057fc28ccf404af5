/*
 * Builds and reads the configuration file. Saving writes a UTF-16 little-endian byte order mark,
 * then the clear text, the marker, the image as hexadecimal text and four hexadecimal checksum
 * digits; the CRC-16 covers everything after the mark and before the digits. Loading sorts the
 * bytes into one of three kinds by their first two bytes and by searching for the marker and two
 * model strings. It then checks the stored digits against a fresh CRC and splits the text at the
 * marker into clear text and hexadecimal text without the digits. Saving and loading go through
 * the platform file layer, and its outcomes become ConfigFileResult values.
 */
#include "setkeep/config_file.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/c_format.h"
#include "platform/file.h"
#include "platform/file_probe.h"
#include "setkeep/texts.h"

namespace orb {

const char16_t kConfigMarker[] = u"\r\n\r\n\r\nDon't edit the following section !\r\n\r\n";
// The array holds the marker plus its terminating NUL, so the header's length constant must equal
// the literal's character count; changing either the text or the constant without the other fails
// the build here.
static_assert(sizeof kConfigMarker / sizeof kConfigMarker[0] == kConfigMarkerLength + 1);

namespace {

constexpr uint16_t kCrcPolynomial = 0x1021;
constexpr size_t kChecksumDigits = 4;
constexpr uint8_t kByteOrderMark[2] = {0xFF, 0xFE};
// Model numbers of the two system controllers as they appear in an image.
constexpr std::string_view kOldFileModels[] = {";463;", ";5050;"};

constexpr std::array<uint16_t, 256> makeCrcTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // Each entry is the CRC state after the byte value, placed in the high 8 bits, has been
        // shifted through the polynomial eight times.
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ kCrcPolynomial) : (crc << 1);
        table[i] = static_cast<uint16_t>(crc & 0xFFFF);
    }
    return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

const char16_t kHexDigits[] = u"0123456789ABCDEF";

std::u16string_view marker() { return {kConfigMarker, kConfigMarkerLength}; }

// Low byte first, then high byte, for each UTF-16 unit; the CRC is computed over exactly these
// bytes, so saving and the old-file path must both encode this way for their checksums to agree.
void appendUtf16Le(std::vector<uint8_t>& out, std::u16string_view text)
{
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
}

// Four upper-case digits, most significant first and zero-padded: 0x0A2B takes shifts 12, 8, 4 and
// 0 and gives the text "0A2B".
std::u16string checksumText(uint16_t crc)
{
    std::u16string text(kChecksumDigits, u'0');
    for (size_t i = 0; i < kChecksumDigits; ++i)
        text[i] = kHexDigits[(crc >> (12 - 4 * i)) & 0xF];
    return text;
}

bool isAsciiSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// A hexadecimal number of at most `width` characters as scanf's "%<width>X"
// reads it: leading white space skipped, an optional sign, then digits.
// False when no digit follows.
bool scanHex(std::u16string_view text, size_t width, long& value)
{
    size_t i = 0;
    while (i < text.size() && isAsciiSpace(text[i]))
        ++i;
    // The width counts from the first non-space character and includes any sign, as scanf's field
    // width does: with width 2 the pair "-5" reads as -5, while "-" followed by a non-digit reads
    // nothing.
    const size_t end = std::min(text.size(), i + width);
    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long v = 0;
    size_t digits = 0;
    for (; i < end && hexValue(text[i]) >= 0; ++i, ++digits)
        v = v * 16 + hexValue(text[i]);
    if (digits == 0)
        return false;
    value = negative ? -v : v;
    return true;
}

// False both when the digits hold no hexadecimal number and when the number differs from the
// computed CRC.
bool storedChecksumMatches(std::u16string_view digits, uint16_t computed)
{
    long stored = 0;
    return scanHex(digits, kChecksumDigits, stored) && stored == computed;
}

// The pattern's characters are compared as unsigned bytes, so the search matches an 8-bit file
// byte for byte; a pattern longer than the data is rejected before searching.
bool containsBytes(const std::vector<uint8_t>& data, std::string_view pattern)
{
    if (pattern.size() > data.size())
        return false;
    return std::search(data.begin(), data.end(), pattern.begin(), pattern.end(),
                       [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }) != data.end();
}

// Each marker unit is narrowed to one byte, which gives the marker as an 8-bit file would hold it,
// since all its characters are ASCII.
std::string markerBytes()
{
    std::string bytes;
    for (char16_t c : marker())
        bytes.push_back(static_cast<char>(c));
    return bytes;
}

// Characters up to the first NUL, the way the text is taken from its buffer.
std::u16string upToNul(std::u16string text)
{
    // Anything after the first NUL, such as trailing zero units, takes no part in the marker
    // search or the checksum digits.
    size_t nul = text.find(u'\0');
    if (nul != std::u16string::npos)
        text.resize(nul);
    return text;
}

} // namespace

uint16_t crc16(const uint8_t* bytes, size_t length)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>(kCrcTable[crc >> 8] ^ ((crc << 8) & 0xFFFF) ^ bytes[i]);
    return crc;
}

std::u16string hexTextFromImage(const uint8_t* bytes, size_t length)
{
    std::u16string text;
    // Two digits per byte plus "\r\n" for every full line: 34 bytes give 68 digits and two line
    // ends, 72 characters.
    text.reserve(length * 2 + (length / kHexBytesPerLine) * 2);
    for (size_t i = 0; i < length; ++i) {
        text.push_back(kHexDigits[bytes[i] >> 4]);
        text.push_back(kHexDigits[bytes[i] & 0xF]);
        if ((i + 1) % kHexBytesPerLine == 0)
            text += u"\r\n";
    }
    return text;
}

std::vector<uint8_t> imageFromHexText(const std::u16string& hexText)
{
    std::vector<uint8_t> image;
    image.reserve(hexText.size() / 2);
    // A full line is 34 digits plus "\r\n", both even counts, so line ends always fall on pair
    // boundaries and are skipped as whole pairs; an odd last character fails the loop condition.
    for (size_t i = 0; i + 1 < hexText.size(); i += 2) {
        std::u16string_view pair(hexText.data() + i, 2);
        if (pair[0] == u'\r' && pair[1] == u'\n')
            continue;
        long value = 0;
        // A pair without a number carries no byte; the image keeps its other bytes.
        if (scanHex(pair, 2, value))
            image.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    return image;
}

std::vector<uint8_t> buildConfigFile(const std::u16string& clearText, const std::u16string& hexText)
{
    std::vector<uint8_t> bytes(std::begin(kByteOrderMark), std::end(kByteOrderMark));
    bytes.reserve(2 + 2 * (clearText.size() + kConfigMarkerLength + hexText.size() + kChecksumDigits));
    appendUtf16Le(bytes, clearText);
    appendUtf16Le(bytes, marker());
    appendUtf16Le(bytes, hexText);
    // The CRC starts at byte 2, leaving out the byte order mark, and is taken before the digits
    // are appended: the same range parseConfigFile checks.
    uint16_t crc = crc16(bytes.data() + 2, bytes.size() - 2);
    appendUtf16Le(bytes, checksumText(crc));
    return bytes;
}

ConfigFileResult parseConfigFile(const std::vector<uint8_t>& bytes, UiLanguage language, LoadedConfig& out)
{
    if (bytes.size() > kMaxConfigFileSize)
        return ConfigFileResult::TooLarge;

    std::u16string text;
    bool checksumOk = false;
    ConfigFileKind kind;
    if (bytes.size() >= 2 && bytes[0] == kByteOrderMark[0] && bytes[1] == kByteOrderMark[1]) {
        kind = ConfigFileKind::Utf16;
        const size_t n = bytes.size() - 2;
        // Eight bytes or fewer after the mark hold at most the four checksum units and no text;
        // the index arithmetic below also needs n to exceed eight.
        if (n <= 2 * kChecksumDigits)
            return ConfigFileResult::Corrupted;
        const uint8_t* data = bytes.data() + 2;
        auto unitAt = [data](size_t offset) {
            return static_cast<char16_t>(data[offset] | (data[offset + 1] << 8));
        };
        std::u16string digits;
        // The last eight bytes are the four checksum units; the CRC covers everything before them,
        // the range buildConfigFile hashed.
        for (size_t k = 0; k < kChecksumDigits; ++k)
            digits.push_back(unitAt(n - 2 * kChecksumDigits + 2 * k));
        checksumOk = storedChecksumMatches(upToNul(digits), crc16(data, n - 2 * kChecksumDigits));
        text.reserve(n / 2);
        // The text still ends with the four checksum units, which are cut off after the marker is
        // found; an odd trailing byte is dropped.
        for (size_t k = 0; k + 1 < n; k += 2)
            text.push_back(unitAt(k));
        text = upToNul(std::move(text));
    } else if (containsBytes(bytes, markerBytes()) ||
               !(containsBytes(bytes, kOldFileModels[0]) || containsBytes(bytes, kOldFileModels[1]))) {
        // 8-bit file; anything unrecognised fails its checks the same way.
        kind = ConfigFileKind::EightBit;
        const size_t n = bytes.size();
        // In the 8-bit kind the last four bytes are the digits, and the CRC covers the bytes
        // before them.
        if (n <= kChecksumDigits)
            return ConfigFileResult::Corrupted;
        std::u16string digits;
        for (size_t k = n - kChecksumDigits; k < n; ++k)
            digits.push_back(bytes[k]);
        checksumOk = storedChecksumMatches(upToNul(digits), crc16(bytes.data(), n - kChecksumDigits));
        // Each byte becomes one UTF-16 unit of the same value, so bytes above 0x7F become the code
        // points with those numbers.
        text.assign(bytes.begin(), bytes.end());
        text = upToNul(std::move(text));
    } else {
        // An old bare image: shown by a note, stored as its hexadecimal text.
        kind = ConfigFileKind::Old;
        text = oldFileNote(language);
        text += marker();
        // The text is laid out as buildConfigFile would save it, so the shared tail below splits
        // it the same way. Its CRC is computed only so the tail has four digits to strip, and the
        // check counts as passed.
        text += hexTextFromImage(bytes.data(), bytes.size());
        std::vector<uint8_t> le;
        appendUtf16Le(le, text);
        text += checksumText(crc16(le.data(), le.size()));
        checksumOk = true;
    }

    const size_t at = text.find(marker());
    // A missing marker counts as Corrupted even when the checksum matched, and every Corrupted
    // return leaves out untouched.
    if (at == std::u16string::npos || !checksumOk)
        return ConfigFileResult::Corrupted;
    out.clearText = text.substr(0, at);
    const size_t hexStart = at + kConfigMarkerLength;
    const size_t rest = text.size() - hexStart;
    // rest counts the characters after the marker, including the four digits; fewer than four,
    // which NUL truncation can cause, gives empty hexadecimal text instead of an underflowing
    // length.
    out.hexText = rest < kChecksumDigits ? std::u16string() : text.substr(hexStart, rest - kChecksumDigits);
    out.kind = kind;
    return ConfigFileResult::Ok;
}

ConfigFileResult saveConfigFile(const std::string& path, const std::u16string& clearText, const std::u16string& hexText,
                                int* systemError)
{
    if (!platform::saveFileAtomically(path, buildConfigFile(clearText, hexText), systemError))
        return ConfigFileResult::CannotWrite;
    return ConfigFileResult::Ok;
}

int probeConfigFileWritable(const std::string& path) { return platform::probeFileWritable(platform::saveTarget(path)); }

ConfigFileResult loadConfigFile(const std::string& path, UiLanguage language, LoadedConfig& out, int* systemError)
{
    std::vector<uint8_t> bytes;
    // The reader gets the same size limit as parseConfigFile; CannotRead and TooLarge both end the
    // load before parsing.
    switch (platform::readWholeFile(path, kMaxConfigFileSize, bytes, systemError)) {
    case platform::ReadResult::CannotRead:
        return ConfigFileResult::CannotRead;
    case platform::ReadResult::TooLarge:
        return ConfigFileResult::TooLarge;
    case platform::ReadResult::Ok:
        break;
    }
    return parseConfigFile(bytes, language, out);
}

std::u16string configFileErrorCaption(UiLanguage language) { return uiText(UiText::FileErrorCaption, language); }

std::u16string configFileMessage(ConfigFileResult result, UiLanguage language, const std::u16string& path)
{
    switch (result) {
    case ConfigFileResult::CannotWrite:
        return uiText(UiText::CannotWriteFile, language, path);
    case ConfigFileResult::CannotRead:
        return uiText(UiText::CannotReadFile, language, path);
    case ConfigFileResult::Corrupted:
        return uiText(UiText::FileCorrupted, language);
    case ConfigFileResult::TooLarge:
        return uiText(UiText::FileTooLarge, language);
    case ConfigFileResult::Ok:
        break;
    }
    // Ok has no message, so the caller receives empty text.
    return {};
}

std::u16string oldFileNote(UiLanguage language) { return uiText(UiText::OldFileNote, language); }

} // namespace orb
