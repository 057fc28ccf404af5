// The desktop programs' answers to --help and --version. They are given
// before the application object exists, so that neither needs a display
// (the manual pages are made from them at build time). main only.
#pragma once

namespace orb {

// -1 when the arguments ask for neither; otherwise prints the version line
// or the help (`about`, the options both programs take, `files`) to stdout
// and returns the exit status 0.
int answerHelpOrVersion(int argc, char** argv, const char* about, const char* files, const char* versionLine);

} // namespace orb
