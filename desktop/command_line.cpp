/*
 * Handles --help and --version, and on systems other than Windows and macOS checks whether a
 * window can be opened, all before Qt starts. Each function returns an exit status for main, or -1
 * to carry on. Both scans stop at "--".
 */
#include "desktop/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace orb {

namespace {

// Printed between the caller's about text and its files text.
constexpr const char* kOptions =
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "Qt's own options (-platform, -style, ...) are accepted as well.\n"
    "\n";

} // namespace

int answerHelpOrVersion(int argc, char** argv, const char* about, const char* files, const char* versionLine)
{
    // The first help or version argument wins. "--" ends the scan, so a "--help" after it is left
    // to the program.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        const bool wantsHelp = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        if (wantsHelp || std::strcmp(argv[i], "--version") == 0) {
            if (wantsHelp) {
                std::fputs(about, stdout);
                std::fputs(kOptions, stdout);
                std::fputs(files, stdout);
            } else {
                std::fputs(versionLine, stdout);
            }
            std::fflush(stdout);
            return 0;
        }
    }
    return -1;
}

int refuseWithoutDisplay(int argc, char** argv, const char* program, const char* commandLine)
{
#if defined(_WIN32) || defined(__APPLE__)
    (void)argc, (void)argv, (void)program, (void)commandLine;
    return -1;
#else
    // A variable counts only when it is set and nonempty.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    std::string_view platform;
    if (const char* chosen = std::getenv("QT_QPA_PLATFORM"))
        platform = chosen;
    // The last -platform or --platform overrides QT_QPA_PLATFORM. The loop stops one short of the
    // end so that the option's value always exists.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
    }
    // A list to try in turn ("wayland;xcb"), each name perhaps with options
    // ("xcb:..."): one that can start is enough.
    bool reachable = platform.empty() && (set("DISPLAY") || set("WAYLAND_DISPLAY"));
    // With "wayland;xcb" and only DISPLAY set, "wayland" fails and then "xcb" succeeds. Any other
    // nonempty name, such as "offscreen", counts as reachable; empty entries are passed over.
    while (!platform.empty() && !reachable) {
        const std::string_view entry = platform.substr(0, platform.find(';'));
        // min keeps the last entry, which has no ';' after it, from removing past the end.
        platform.remove_prefix(std::min(platform.size(), entry.size() + 1));
        const std::string_view name = entry.substr(0, entry.find(':'));
        if (name == "xcb")
            reachable = set("DISPLAY");
        else if (name.starts_with("wayland"))
            reachable = set("WAYLAND_DISPLAY");
        else
            reachable = !name.empty();
    }
    if (reachable)
        return -1;
    std::fprintf(stderr, "%s: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)\n"
                         "%s does the same work without a window.\n", program, commandLine);
    return 1;
#endif
}

} // namespace orb
