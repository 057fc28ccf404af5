#include "desktop/command_line.h"

#include <cstdio>
#include <cstring>

namespace orb {

namespace {

constexpr const char* kOptions =
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "Qt's own options (-platform, -style, ...) are accepted as well.\n"
    "\n";

} // namespace

int answerHelpOrVersion(int argc, char** argv, const char* about, const char* files, const char* versionLine)
{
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

} // namespace orb
