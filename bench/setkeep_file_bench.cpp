// Configuration file benchmark: saving and loading a .cfg file of 256 KiB
// (262144 bytes, a mid-sized system's file: a long clear-text report with
// non-ASCII letters and the hexadecimal text of a 30,000-byte image), and
// turning the image into hexadecimal text and back. Prints milliseconds per
// operation and MB/s.
//
//   setkeep_file_bench [--runs N]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/c_format.h"
#include "platform/clock.h"
#include "setkeep/config_file.h"
#include "tests/support/orbsim_runner.h"

namespace {

constexpr std::size_t kImageBytes = 30000;
// 0x40000 is 262144 bytes.
constexpr std::size_t kFileBytes = 0x40000;

void print(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Report-like lines until `characters` UTF-16 characters are filled.
std::u16string clearText(std::size_t characters)
{
    // The lines are repeated in turn, and resize then cuts the text mid-line, so its length is
    // exactly `characters`.
    static const std::u16string kLines[] = {
        u"S01 Gaswarnsensor GS 10 CO Einfahrt Nord\r\n", u"Software version: 1.05\r\n",
        u"Messbereich: 300 ppm\r\n", u"Einschaltverz\u00f6gerung: 30 s\r\n",
        u"Zone: P\u0159e\u010derp\u00e1vac\u00ed stanice \u0141\u00f3d\u017a\r\n", u"\r\n"};
    std::u16string text;
    for (std::size_t i = 0; text.size() < characters; ++i)
        text += kLines[i % std::size(kLines)];
    text.resize(characters);
    return text;
}

// Returns 0.0 for 0 ms instead of dividing by zero. For example, 262144 bytes × 50 runs in 100 ms
// gives 131.1 MB/s.
double mbPerSecond(std::size_t bytes, int runs, uint32_t ms)
{
    return ms == 0 ? 0.0 : double(bytes) * runs / 1e6 / (ms / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 50;
    if (argc == 3 && std::string(argv[1]) == "--runs") {
        const char* end = nullptr;
        runs = static_cast<int>(platform::parseLongC(argv[2], &end));
        if (!end || *end || runs < 1) {
            std::fprintf(stderr, "usage: setkeep_file_bench [--runs N]\n");
            return 2;
        }
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: setkeep_file_bench [--runs N]\n");
        return 2;
    }

    // A fixed-seed linear congruential sequence makes the image the same on every run.
    std::vector<uint8_t> image(kImageBytes);
    uint32_t seed = 12345;
    for (uint8_t& b : image) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    const std::u16string hex = orb::hexTextFromImage(image.data(), image.size());
    // 2 (byte order mark) + 2 per character + 88 (marker) + 8 (checksum).
    const std::size_t clearCharacters = (kFileBytes - 2 - 88 - 8) / 2 - hex.size();
    const std::u16string clear = clearText(clearCharacters);

    orb::test::TempDir tmp;
    const std::string path = tmp.file("bench.cfg");

    uint32_t start = platform::tickCount();
    for (int i = 0; i < runs; ++i)
        if (orb::saveConfigFile(path, clear, hex) != orb::ConfigFileResult::Ok) {
            print("save failed");
            return 1;
        }
    const uint32_t saveMs = platform::tickCount() - start;
    struct stat st{};
    // The saved size must equal kFileBytes exactly, which confirms the layout arithmetic above.
    if (::stat(path.c_str(), &st) != 0 || static_cast<std::size_t>(st.st_size) != kFileBytes) {
        print(platform::formatC("unexpected file size %lld", static_cast<long long>(st.st_size)));
        return 1;
    }

    start = platform::tickCount();
    for (int i = 0; i < runs; ++i) {
        orb::LoadedConfig loaded;
        // Only the length of the loaded hex text is checked, not its content.
        if (orb::loadConfigFile(path, orb::UiLanguage::English, loaded) != orb::ConfigFileResult::Ok
            || loaded.hexText.size() != hex.size()) {
            print("load failed");
            return 1;
        }
    }
    const uint32_t loadMs = platform::tickCount() - start;

    start = platform::tickCount();
    std::size_t check = 0;
    // The sizes are summed so every round trip's result is used. Only the total size is checked
    // afterwards, not the bytes.
    for (int i = 0; i < runs; ++i) {
        const std::u16string text = orb::hexTextFromImage(image.data(), image.size());
        check += orb::imageFromHexText(text).size();
    }
    const uint32_t hexMs = platform::tickCount() - start;
    if (check != image.size() * static_cast<std::size_t>(runs)) {
        print("image did not survive its hexadecimal text");
        return 1;
    }

    const std::size_t size = kFileBytes;
    print(platform::formatC("file: %zu bytes (%zu clear-text characters, image of %zu bytes), %d runs", size,
                            clear.size(), image.size(), runs));
    print(platform::formatC("save: %.2f ms per file, %.1f MB/s", double(saveMs) / runs, mbPerSecond(size, runs, saveMs)));
    print(platform::formatC("load: %.2f ms per file, %.1f MB/s", double(loadMs) / runs, mbPerSecond(size, runs, loadMs)));
    print(platform::formatC("image to hex text and back: %.2f ms per %zu-byte image", double(hexMs) / runs,
                            image.size()));
    return 0;
}
