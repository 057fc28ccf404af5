// When the desktop programs decline to start for want of a display: only
// where the platform Qt would pick has nothing to open a window on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "desktop/command_line.h"

namespace {

// Sets or clears an environment variable for the scope, then puts it back.
class ScopedVariable {
public:
    // old_ is only set when the variable exists, so an unset variable comes back unset and an
    // empty one comes back empty. name_ keeps the pointer, so the name must outlive the object.
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DesktopStart, RefusesOnlyWhereNoChosenPlatformCanOpenAWindow)
{
    struct Case {
        const char* platform; // QT_QPA_PLATFORM; nullptr: not set
        const char* display;
        const char* wayland;
        std::vector<std::string> args;
        bool refused;
    };
    // Empty values count as unset. Options after a colon keep the platform (xcb:nograb). A
    // semicolon list passes when any of its entries can open a window. offscreen needs no display.
    // -platform overrides QT_QPA_PLATFORM, but not when it follows "--".
    const Case cases[] = {
        {nullptr, nullptr, nullptr, {}, true},
        {"", "", "", {}, true},
        {nullptr, ":0", nullptr, {}, false},
        {nullptr, nullptr, "wayland-0", {}, false},
        {"xcb", nullptr, "wayland-0", {}, true},
        {"xcb:nograb", ":0", nullptr, {}, false},
        {"wayland-egl", ":0", nullptr, {}, true},
        {"wayland;xcb", ":0", nullptr, {}, false},
        {"offscreen", nullptr, nullptr, {}, false},
        {nullptr, nullptr, nullptr, {"-platform", "offscreen"}, false},
        {"offscreen", nullptr, nullptr, {"-platform", "xcb"}, true},
        {nullptr, nullptr, nullptr, {"--", "-platform", "offscreen"}, true},
    };
    for (const Case& c : cases) {
        // The three are destroyed in reverse order at the end of each iteration, so every case
        // starts from the environment the test began with.
        ScopedVariable platform("QT_QPA_PLATFORM", c.platform);
        ScopedVariable display("DISPLAY", c.display);
        ScopedVariable wayland("WAYLAND_DISPLAY", c.wayland);
        std::vector<std::string> args{"setkeep"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // argv points into the strings of args, which stay unchanged until the call, and it ends
        // with a null entry as main's argv does.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int status =
            orb::refuseWithoutDisplay(static_cast<int>(args.size()), argv.data(), "setkeep", "setkeep-cli");
        // A refusal returns 1; otherwise the call returns -1.
        EXPECT_EQ(status, c.refused ? 1 : -1) << (c.platform ? c.platform : "(unset)") << " DISPLAY="
                                              << (c.display ? c.display : "(unset)") << " args=" << args.size();
    }
}

} // namespace
