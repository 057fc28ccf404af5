/*
 * Checks the settings file format and the file operations around it. A saved file is UTF-16LE
 * after an FF FE mark and holds, in order, the clear text, the marker, the hexadecimal text of the
 * record image and four hexadecimal checksum digits. The checksum is crc16 over the bytes that
 * come before it. Loading also accepts an 8-bit form of the same layout and old files that are
 * only a bare image. Any mismatch is Corrupted and leaves the result untouched. A fixture gives
 * each disk test a private folder, so saves, loads, size limits and failed writes can be checked
 * against real files.
 */
#include "setkeep/config_file.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace orb;

namespace {

using Bytes = std::vector<uint8_t>;

// Gives the bytes of a string unchanged, for 8-bit files and for inputs that are not UTF-16.
Bytes ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Widens each char as it stands, so it is meant for ASCII such as checksum digits.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

uint16_t crcOf(const std::string& s) { return crc16(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// An 8-bit file: text, marker, hexadecimal text and the four checksum digits.
Bytes eightBitFile(const std::string& clear, const std::string& hex)
{
    // Builds the 8-bit layout by hand: the checksum covers the clear text, the marker narrowed to
    // single bytes and the hexadecimal text, as bytes.
    std::string body = clear;
    for (size_t i = 0; i < kConfigMarkerLength; ++i)
        body.push_back(static_cast<char>(kConfigMarker[i]));
    body += hex;
    char digits[8];
    // "%.4X" gives four upper-case digits padded with zeros, for example 0x00AB becomes "00AB";
    // eight chars leave room for the terminator.
    std::snprintf(digits, sizeof digits, "%.4X", crcOf(body));
    return ascii(body + digits);
}

// Writes the low byte first, to match the FF FE byte order mark; for example 'A' becomes 41 00.
void appendUtf16(Bytes& bytes, const std::u16string& text)
{
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
}

// A private folder for the file tests, removed with its files afterwards.
class ConfigFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place; if no folder is made, the test stops before it
        // uses dir.
        char pattern[] = "/tmp/orb-config-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // Removes only the names that entries lists, then the folder, which rmdir removes only
        // once it is empty.
        for (const auto& name : entries())
            std::remove((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    }
    // Lists every name in the folder except "." and ".."; tests use it to show that a save leaves
    // only the target file behind.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    void writeFile(const std::string& path, const Bytes& bytes)
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Reads the whole file in binary mode, so CR LF pairs and zero bytes stay as they were
    // written.
    Bytes readFile(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // Set by SetUp; every path in the disk tests is built under it.
    std::string dir;
};

} // namespace

TEST(ConfigFile, Crc16MatchesItsCheckValues)
{
    // Fixed check values pin the exact CRC variant; an empty input gives 0.
    EXPECT_EQ(crcOf("123456789"), 0xBEEF);
    EXPECT_EQ(crcOf("abc"), 0x1EE4);
    EXPECT_EQ(crc16(nullptr, 0), 0);
    // With two zero bytes appended it is the XMODEM CRC of the message.
    EXPECT_EQ(crcOf(std::string("123456789") + '\0' + '\0'), 0x31C3);
}

TEST(ConfigFile, HexTextBreaksTheLineAfterEvery17thByte)
{
    // The bytes run from F0 to FF, and the wrap of uint8_t makes the last two 00 and 01. That
    // gives seventeen bytes, or 34 digits, and then a line break.
    Bytes image(18);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(0xF0 + i);
    const std::u16string line = u"F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF00";
    // A full line of 17 bytes still ends with CR LF; byte 18 starts the next line; no bytes give
    // an empty text.
    EXPECT_EQ(hexTextFromImage(image.data(), 17), line + u"\r\n");
    EXPECT_EQ(hexTextFromImage(image.data(), 18), line + u"\r\n01");
    EXPECT_EQ(hexTextFromImage(image.data(), 0), u"");

    Bytes big(100);
    // Multiplying by 37 modulo 256 spreads the values; 100 bytes make five full lines and one line
    // of 15 bytes, so the round trip crosses several line breaks.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 37);
    EXPECT_EQ(imageFromHexText(hexTextFromImage(big.data(), big.size())), big);
}

TEST(ConfigFile, ImageRebuildReadsPairsLikeTwoDigitHexScans)
{
    struct Case {
        std::u16string hex;
        Bytes image;
    } cases[] = {
        {u"", {}},
        {u"A", {}},                       // fewer than two characters
        {u"0A1", {0x0A}},                 // odd last character ignored
        {u"0a\r\nff", {0x0A, 0xFF}},      // line breaks skipped, lower case read
        {u" A7 ", {0x0A, 0x07}},          // white space before a digit skipped, one digit read
        {u"1GG2\u00C4A", {0x01}},        // pairs without a leading digit carry no byte
        {u"-1+F", {0xFF, 0x0F}},          // signs as a scan accepts them
        {u"\n\r\r\n12", {0x12}},          // only the pair CR LF is a line break
    };
    // The hex text is narrowed character by character to name the failing case; non-ASCII
    // characters show up mangled in that message.
    for (const auto& c : cases)
        EXPECT_EQ(imageFromHexText(c.hex), c.image) << std::string(c.hex.begin(), c.hex.end());
}

TEST(ConfigFile, SavedBytesFollowTheLayoutAndLoadBackUnchanged)
{
    // The character ř (U+0159) has no 8-bit form, so the file must be saved as UTF-16.
    const std::u16string clear = u"Sensor 1\r\nMessgr\u00F6\u00DFe \u0159\r\n";
    const Bytes image = {0x00, 0x05, 0x02, 0x00, 0x01, 0x30, 0x3B};
    const std::u16string hex = hexTextFromImage(image.data(), image.size());
    const Bytes file = buildConfigFile(clear, hex);

    // Two bytes for the mark, then two bytes per UTF-16 unit of the clear text, marker, hex text
    // and four checksum digits.
    ASSERT_EQ(file.size(), 2 + 2 * (clear.size() + kConfigMarkerLength + hex.size() + 4));
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xFE);
    Bytes expectedBody;
    appendUtf16(expectedBody, clear + std::u16string(kConfigMarker) + hex);
    char digits[8];
    // The checksum covers the UTF-16LE body without the byte order mark, and its digits are
    // themselves stored as UTF-16.
    std::snprintf(digits, sizeof digits, "%.4X", crc16(expectedBody.data(), expectedBody.size()));
    appendUtf16(expectedBody, widen(digits));
    // The comparison starts at offset 2, just after FF FE.
    EXPECT_TRUE(std::equal(expectedBody.begin(), expectedBody.end(), file.begin() + 2));

    LoadedConfig loaded;
    ASSERT_EQ(parseConfigFile(file, UiLanguage::English, loaded), ConfigFileResult::Ok);
    EXPECT_EQ(loaded.kind, ConfigFileKind::Utf16);
    EXPECT_EQ(loaded.clearText, clear);
    EXPECT_EQ(loaded.hexText, hex);
    EXPECT_EQ(imageFromHexText(loaded.hexText), image);
    // Loading and saving again gives the same file byte for byte.
    EXPECT_EQ(buildConfigFile(loaded.clearText, loaded.hexText), file);

    // Empty clear text and hexadecimal text are a valid file too.
    ASSERT_EQ(parseConfigFile(buildConfigFile(u"", u""), UiLanguage::English, loaded), ConfigFileResult::Ok);
    EXPECT_TRUE(loaded.clearText.empty());
    EXPECT_TRUE(loaded.hexText.empty());
}

TEST(ConfigFile, DamagedFilesAreCorruptedAndLeaveTheResultUntouched)
{
    // Each variant below breaks exactly one rule of the layout; all of them must come back as
    // Corrupted.
    const Bytes good = buildConfigFile(u"Clear text", u"0A0B\r\n");
    Bytes editorLineBreak = good;
    // Anything after the checksum digits, even a line break, makes the file corrupted: the
    // checksum must be the last four characters.
    appendUtf16(editorLineBreak, u"\r\n");
    Bytes oneCharacterChanged = good;
    // Byte 4 is the low byte of the clear text's second character, so the stored checksum no
    // longer matches.
    oneCharacterChanged[4] = 'X';
    Bytes noMarker = {0xFF, 0xFE};
    appendUtf16(noMarker, u"Clear text0000");
    Bytes checksumNotHex = good;
    // Eight bytes from the end is the first of the four UTF-16 checksum digits.
    checksumNotHex[checksumNotHex.size() - 8] = 'Z';
    Bytes eightBitChanged = eightBitFile("abc", "0A");
    // Changing the first clear-text byte breaks the 8-bit checksum in the same way.
    eightBitChanged[0] = 'x';

    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"line break added", editorLineBreak},
        {"one character changed", oneCharacterChanged},
        {"no marker", noMarker},
        {"checksum not hexadecimal", checksumNotHex},
        {"byte order mark and 8 bytes", {0xFF, 0xFE, '0', 0, '0', 0, '0', 0, '0', 0}},
        {"8-bit file changed", eightBitChanged},
        {"four bytes", ascii("0000")},
        {"empty", {}},
        {"unknown text", ascii("just some text 1234")},
    };
    for (const auto& c : cases) {
        LoadedConfig loaded;
        // A known value that a corrupted parse must not overwrite.
        loaded.clearText = u"held";
        EXPECT_EQ(parseConfigFile(c.bytes, UiLanguage::English, loaded), ConfigFileResult::Corrupted) << c.what;
        EXPECT_EQ(loaded.clearText, u"held") << c.what;
    }
}

TEST(ConfigFile, MarkerInsideTheClearTextSplitsAtTheFirstOccurrence)
{
    // The split is made at the first marker, so the second marker and the text before it end up in
    // hexText. The checksum still matches because the file was built whole.
    const std::u16string marker(kConfigMarker);
    const Bytes file = buildConfigFile(u"before" + marker + u"inside", u"0102");
    LoadedConfig loaded;
    ASSERT_EQ(parseConfigFile(file, UiLanguage::English, loaded), ConfigFileResult::Ok);
    EXPECT_EQ(loaded.clearText, u"before");
    EXPECT_EQ(loaded.hexText, u"inside" + marker + u"0102");
}

TEST(ConfigFile, EightBitFilesWidenEveryByte)
{
    std::string clear = "Sensor ";
    // Every byte from 0x80 to 0xFF becomes the char16_t of the same value; nothing is decoded as
    // UTF-8 or through a code page.
    for (int c = 0x80; c <= 0xFF; ++c)
        clear.push_back(static_cast<char>(c));
    LoadedConfig loaded;
    ASSERT_EQ(parseConfigFile(eightBitFile(clear, "0A0B"), UiLanguage::English, loaded), ConfigFileResult::Ok);
    EXPECT_EQ(loaded.kind, ConfigFileKind::EightBit);
    ASSERT_EQ(loaded.clearText.size(), clear.size());
    for (size_t i = 0; i < clear.size(); ++i)
        EXPECT_EQ(loaded.clearText[i], static_cast<char16_t>(static_cast<uint8_t>(clear[i])));
    EXPECT_EQ(loaded.hexText, u"0A0B");
}

TEST(ConfigFile, OldBareImagesAreRecognisedByTheirModelNumber)
{
    // Given: an image whose last bytes are ";5050;", and one holding ";463;".
    Bytes image5050 = {0x00, 0x09, 0x02, 0x00, 0x02, '1', ';', '5', '0', '5', '0', ';'};
    // Here the model text is followed by a zero byte, so it need not be the last bytes of the
    // image.
    Bytes image463 = {0x00, 0x09, 0x02, 0x00, 0x02, '2', ';', '4', '6', '3', ';', 0x00};
    // For an old file the note follows the requested language, and the whole file becomes the
    // image behind hexText.
    for (const auto& [image, language] : {std::pair{image5050, UiLanguage::English}, std::pair{image463, UiLanguage::German}}) {
        LoadedConfig loaded;
        ASSERT_EQ(parseConfigFile(image, language, loaded), ConfigFileResult::Ok);
        EXPECT_EQ(loaded.kind, ConfigFileKind::Old);
        EXPECT_EQ(loaded.clearText, oldFileNote(language));
        EXPECT_EQ(loaded.hexText, hexTextFromImage(image.data(), image.size()));
        EXPECT_EQ(imageFromHexText(loaded.hexText), image);
    }
    EXPECT_EQ(oldFileNote(UiLanguage::English).substr(0, 20), u"Settings were stored");
    EXPECT_EQ(oldFileNote(UiLanguage::German).substr(0, 19), u"Einstellungen wurde");
}

TEST(ConfigFile, MessagesFollowTheUserInterfaceLanguage)
{
    // The file name is inserted into the text; UiLanguage::Other gets the English texts.
    EXPECT_EQ(configFileMessage(ConfigFileResult::CannotWrite, UiLanguage::English, u"a.cfg"),
              u"Unable to write file a.cfg.\r\nCheck write protection.");
    EXPECT_EQ(configFileMessage(ConfigFileResult::CannotRead, UiLanguage::German, u"a.cfg"),
              u"Laden der Datei a.cfg ist nicht m\u00F6glich.");
    EXPECT_EQ(configFileMessage(ConfigFileResult::Corrupted, UiLanguage::Other, u"a.cfg"),
              u"Configuration data is corrupted");
    EXPECT_EQ(configFileErrorCaption(UiLanguage::German), u"Fehler");
    EXPECT_EQ(configFileErrorCaption(UiLanguage::English), u"Error");
}

TEST_F(ConfigFileOnDisk, SavesAndLoadsThroughTheFileSystem)
{
    const std::string path = dir + "/ConfigData.cfg";
    ASSERT_EQ(saveConfigFile(path, u"Report", u"0A0B"), ConfigFileResult::Ok);
    EXPECT_EQ(readFile(path), buildConfigFile(u"Report", u"0A0B"));
    EXPECT_EQ(entries(), std::vector<std::string>{"ConfigData.cfg"}); // no temporary left behind

    LoadedConfig loaded;
    ASSERT_EQ(loadConfigFile(path, UiLanguage::English, loaded), ConfigFileResult::Ok);
    EXPECT_EQ(loaded.clearText, u"Report");
    // A missing file and a folder both give CannotRead; a path through a missing folder gives
    // CannotWrite.
    EXPECT_EQ(loadConfigFile(dir + "/missing.cfg", UiLanguage::English, loaded), ConfigFileResult::CannotRead);
    EXPECT_EQ(loadConfigFile(dir, UiLanguage::English, loaded), ConfigFileResult::CannotRead);
    EXPECT_EQ(saveConfigFile(dir + "/no/such/folder.cfg", u"Report", u"0A"), ConfigFileResult::CannotWrite);
}

// Every file a save can write loads again: a large system's file is far
// beyond the 256 KiB that loading once refused. Only absurd sizes are
// refused, with their own message rather than "corrupted".
TEST_F(ConfigFileOnDisk, LoadsWhatSaveWritesAndRefusesOnlyAbsurdSizes)
{
    const std::string path = dir + "/size.cfg";
    // 300000 UTF-16 units make 600000 bytes, well past the old 256 KiB limit.
    const std::u16string report(300000, u'r'); // 600 KB as UTF-16
    ASSERT_EQ(saveConfigFile(path, report, u"0A0B"), ConfigFileResult::Ok);
    LoadedConfig loaded;
    ASSERT_EQ(loadConfigFile(path, UiLanguage::English, loaded), ConfigFileResult::Ok);
    EXPECT_EQ(loaded.clearText, report);
    EXPECT_EQ(loaded.hexText, u"0A0B");

    // A file one byte over the guard is refused by its size, unread.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kMaxConfigFileSize + 1)), 0);
    loaded = LoadedConfig{};
    EXPECT_EQ(loadConfigFile(path, UiLanguage::English, loaded), ConfigFileResult::TooLarge);
    EXPECT_TRUE(loaded.clearText.empty());
    // parseConfigFile applies the same limit to bytes that are already in memory.
    EXPECT_EQ(parseConfigFile(Bytes(kMaxConfigFileSize + 1, 'x'), UiLanguage::English, loaded),
              ConfigFileResult::TooLarge);
    EXPECT_EQ(configFileMessage(ConfigFileResult::TooLarge, UiLanguage::English, u"a.cfg"),
              u"The file is too large to be a settings file");
    EXPECT_EQ(configFileMessage(ConfigFileResult::TooLarge, UiLanguage::German, u"a.cfg"),
              u"Die Datei ist zu gro\u00DF f\u00FCr eine Einstellungsdatei.");
}

TEST_F(ConfigFileOnDisk, FailedSaveKeepsTheFileThatWasThere)
{
    const std::string path = dir + "/kept.cfg";
    ASSERT_EQ(saveConfigFile(path, u"Old report", u"01"), ConfigFileResult::Ok);
    const Bytes before = readFile(path);

    // When: the disk refuses the new file part-way through writing it.
    struct rlimit previous;
    // Lowers the soft file-size limit to 1000 bytes, while the new file needs about 10000.
    // Ignoring SIGXFSZ makes the oversized write fail instead of ending the process.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    small.rlim_cur = 1000;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ConfigFileResult result = saveConfigFile(path, std::u16string(5000, u'n'), u"02");
    // Both are restored right after the save, before any check, so that later writes in this
    // process are not limited.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    // Then: the save fails, and the earlier file is still whole.
    EXPECT_EQ(result, ConfigFileResult::CannotWrite);
    // The earlier file is still byte for byte the same, and no partly written file is left in the
    // folder.
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(entries(), std::vector<std::string>{"kept.cfg"});

    if (geteuid() != 0) { // root writes through any protection
        // A read-only file has to be refused as CannotWrite; write permission is given back
        // afterwards.
        chmod(path.c_str(), 0444);
        EXPECT_EQ(saveConfigFile(path, u"New", u"03"), ConfigFileResult::CannotWrite);
        EXPECT_EQ(readFile(path), before);
        chmod(path.c_str(), 0644);
    }
}
