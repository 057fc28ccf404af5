// Comparison benchmark: two .cfg files of 512 KiB each (a large system's
// report of sensor blocks and the hexadecimal text of its image), the second
// with its blocks and records in reverse order and every 50th threshold
// changed. Prints milliseconds per comparison, loading both files included
// and the comparison alone.
//
//   setkeep_compare_bench [--runs N]
#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/c_format.h"
#include "platform/clock.h"
#include "setkeep/config_compare.h"
#include "setkeep/config_file.h"
#include "tests/support/orbsim_runner.h"

namespace {

constexpr std::size_t kFileBytes = 512 * 1024;
constexpr std::size_t kRecordBytes = 120;
constexpr int kChangeEvery = 50;

void print(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Copies each char into one char16_t. It is used here only on ASCII text from formatC.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The changed and unchanged versions of a block differ in one line only, Voralarm 35.0 against
// 30.0 ppm, so each changed sensor should give one difference.
std::u16string sensorBlock(unsigned number, bool changed)
{
    return widen(platform::formatC("\r\nS%02u Gaswarnsensor GS 10 CO Zone %u\r\n", number, number)) +
           u"Software version: 1.05\r\n"
           u"Messbereich: 300 ppm\r\n"
           u"Alarmschwellen: 2 Schwellen\r\n" +
           (changed ? u"Voralarm: 35.0 ppm\r\n" : u"Voralarm: 30.0 ppm\r\n") +
           u"Hauptalarm: 60.0 ppm\r\n"
           u"Einschaltverz\u00f6gerung: 30 s\r\n"
           u"Ausschaltverz\u00f6gerung: 60 s\r\n"
           u"Nullpunkt: 4.02 mA\r\n"
           u"Betriebsart: Normalbetrieb\r\n";
}

// Both lists are built in sensor order, and the newer side's lists are reversed after filling.
struct Side {
    std::vector<std::u16string> blocks;
    std::vector<std::vector<uint8_t>> records;
};

// The header always comes first. clearTextOf({}) yields the header alone, which is where the
// character count starts.
std::u16string clearTextOf(const std::vector<std::u16string>& blocks)
{
    std::u16string text = u"System Controller Type: ORB Zentrale ZS 463\r\n"
                          u"System Controller Serial no.: 04630815\r\n"
                          u"System Controller Version: 3.07\r\n"
                          u"System Date: 13 Dec 2026\r\n"
                          u"System Time: 10:15\r\n";
    for (const std::u16string& block : blocks)
        text += block;
    return text;
}

// Each record is stored behind a 2-byte big-endian length, so a 120-byte record is stored as 00 78
// followed by its bytes.
std::u16string hexTextOf(const std::vector<std::vector<uint8_t>>& records)
{
    std::vector<uint8_t> image;
    for (const auto& r : records) {
        image.push_back(static_cast<uint8_t>(r.size() >> 8));
        image.push_back(static_cast<uint8_t>(r.size()));
        image.insert(image.end(), r.begin(), r.end());
    }
    return orb::hexTextFromImage(image.data(), image.size());
}

// Returns 0 when stat fails.
std::size_t fileSize(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 20;
    // Rejects a value that is not a number, has trailing characters or is below 1.
    if (argc == 3 && std::string(argv[1]) == "--runs") {
        const char* end = nullptr;
        runs = static_cast<int>(platform::parseLongC(argv[2], &end));
        if (!end || *end || runs < 1) {
            std::fprintf(stderr, "usage: setkeep_compare_bench [--runs N]\n");
            return 2;
        }
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: setkeep_compare_bench [--runs N]\n");
        return 2;
    }

    // One record per sensor; half of the file each for the report and the image.
    Side older;
    Side newer;
    uint32_t seed = 12345;
    // Byte order mark, marker and checksum, then two bytes per character of
    // the report and of the hexadecimal text (two digits a byte, a line end
    // after every 17th).
    std::size_t clearCharacters = clearTextOf({}).size();
    std::size_t imageBytes = 0;
    // Estimates the file size from the counts. For example, 122 image bytes make 244 hex digits
    // plus 7 line ends of 2 characters each, which is 258 characters or 516 bytes. Sensors are
    // added until the estimate reaches 512 KiB, so each file ends at or a little above it.
    const auto fileBytes = [&] { return 2 + 88 + 8 + 2 * clearCharacters + 2 * (2 * imageBytes + 2 * (imageBytes / 17)); };
    for (unsigned n = 1; fileBytes() < kFileBytes; ++n) {
        older.blocks.push_back(sensorBlock(n, false));
        // Only sensors 50, 100, 150 and so on are changed on the newer side.
        newer.blocks.push_back(sensorBlock(n, n % kChangeEvery == 0));
        std::vector<uint8_t> record(kRecordBytes);
        for (uint8_t& b : record) {
            // Both sides receive the same record bytes from the same linear congruential sequence,
            // so the records differ only in order.
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
        older.records.push_back(record);
        newer.records.push_back(record);
        clearCharacters += older.blocks.back().size();
        imageBytes += kRecordBytes + 2;
    }
    // With the newer side reversed, the comparison must match blocks and records by their content
    // rather than by position; then only the changed thresholds remain as differences.
    std::reverse(newer.blocks.begin(), newer.blocks.end());
    std::reverse(newer.records.begin(), newer.records.end());

    orb::test::TempDir tmp;
    const std::string pathA = tmp.file("a.cfg");
    const std::string pathB = tmp.file("b.cfg");
    if (orb::saveConfigFile(pathA, clearTextOf(older.blocks), hexTextOf(older.records)) != orb::ConfigFileResult::Ok ||
        orb::saveConfigFile(pathB, clearTextOf(newer.blocks), hexTextOf(newer.records)) != orb::ConfigFileResult::Ok) {
        print("save failed");
        return 1;
    }

    std::size_t changes = 0;
    uint32_t start = platform::tickCount();
    for (int i = 0; i < runs; ++i) {
        orb::LoadedConfig a;
        orb::LoadedConfig b;
        if (orb::loadConfigFile(pathA, orb::UiLanguage::English, a) != orb::ConfigFileResult::Ok ||
            orb::loadConfigFile(pathB, orb::UiLanguage::English, b) != orb::ConfigFileResult::Ok) {
            print("load failed");
            return 1;
        }
        // changes is overwritten on every run, and the last run's count is the one checked.
        changes = orb::compareConfigs(a, b).components.size();
    }
    const uint32_t wholeMs = platform::tickCount() - start;

    orb::LoadedConfig a;
    orb::LoadedConfig b;
    // These are the same files that loaded successfully in the timed loop, so the results are not
    // checked again.
    orb::loadConfigFile(pathA, orb::UiLanguage::English, a);
    orb::loadConfigFile(pathB, orb::UiLanguage::English, b);
    start = platform::tickCount();
    for (int i = 0; i < runs; ++i)
        changes = orb::compareConfigs(a, b).components.size();
    const uint32_t compareMs = platform::tickCount() - start;

    // One sensor of as many lines, with a line more on one side: the lines
    // are then matched by their labels.
    std::u16string longBlock = u"\r\nS01 Datenlogger DL 1 X Halle\r\n";
    // Adds channel lines until this single block is at least as long as the whole report built
    // above.
    for (unsigned n = 0; longBlock.size() < clearCharacters; ++n)
        longBlock += widen(platform::formatC("Kanal %u: %u.5 mA\r\n", n, n % 20));
    // Both sides use a's hex text, so only the added report line can differ.
    const orb::LoadedConfig longA{clearTextOf({longBlock}), a.hexText};
    const orb::LoadedConfig longB{clearTextOf({longBlock + u"Nachlauf: 5 s\r\n"}), a.hexText};
    start = platform::tickCount();
    std::size_t longChanges = 0;
    for (int i = 0; i < runs; ++i)
        longChanges = orb::compareConfigs(longA, longB).components.size();
    const uint32_t longMs = platform::tickCount() - start;

    // Integer division. For example, 700 blocks give 14 expected changes.
    const std::size_t expected = older.blocks.size() / kChangeEvery;
    print(platform::formatC("files: %zu and %zu bytes, %zu sensor blocks and records each, %d runs", fileSize(pathA),
                            fileSize(pathB), older.blocks.size(), runs));
    print(platform::formatC("changes found: %zu (expected %zu)", changes, expected));
    print(platform::formatC("compare: %.1f ms per pair of files, loading included", double(wholeMs) / runs));
    print(platform::formatC("compare only: %.1f ms per pair", double(compareMs) / runs));
    print(platform::formatC("one block of %zu characters, a line added: %.1f ms per pair", longBlock.size(),
                            double(longMs) / runs));
    // Exit code 0 requires both the expected change count and exactly one change between the two
    // long blocks.
    return changes == expected && longChanges == 1 ? 0 : 1;
}
