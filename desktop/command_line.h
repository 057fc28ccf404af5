// The desktop programs' answers to --help and --version. They are given
// before the application object exists, so that neither needs a display
// (the manual pages are made from them at build time). main only.
#pragma once

namespace orb {

// -1 when the arguments ask for neither; otherwise prints the version line
// or the help (`about`, the options both programs take, `files`) to stdout
// and returns the exit status 0.
int answerHelpOrVersion(int argc, char** argv, const char* about, const char* files, const char* versionLine);

// Where Qt would abort the program for want of a window system (no DISPLAY
// for X11, no WAYLAND_DISPLAY for Wayland, as over a plain SSH login): says
// so on stderr, names the command line that works without one, and returns
// the exit status 1. -1 when a window can be opened, or Qt is told to use a
// platform that needs no display (QT_QPA_PLATFORM or -platform).
int refuseWithoutDisplay(int argc, char** argv, const char* program, const char* commandLine);

} // namespace orb
