// The command identifiers Setkeep's menu keeps on its actions, so that the
// window, its tests and the benchmarks name a command the same way.
#pragma once

namespace orb {

// Command identifiers the menu keeps on its actions.
namespace Command {
constexpr int Load = 32771;
constexpr int Write = 32772;
constexpr int Save = 32774;
constexpr int Read = 32775;
constexpr int Compare = 32776;
constexpr int MainMenu = 32778;
constexpr int LanguageMenu = 32779;
constexpr int German = 32780;
constexpr int English = 32781;
constexpr int Cancel = 32790;
constexpr int Print = 57607;
constexpr int PrintPreview = 57609;
constexpr int About = 57664;
constexpr int Quit = 57665;
} // namespace Command

} // namespace orb
