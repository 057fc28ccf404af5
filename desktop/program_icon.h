// The program's icon: the same SVG the desktop installs, embedded in the
// program as a Qt resource (so it shows even when nothing is installed) and
// rendered at the sizes desktops ask for. Each program's window library
// embeds its own SVG at kProgramIconResource. User-interface thread.
#pragma once
#include <QIcon>

namespace orb {

inline constexpr const char* kProgramIconResource = ":/orb/program.svg";

// Null when the program embeds no icon.
QIcon programIcon();

} // namespace orb
