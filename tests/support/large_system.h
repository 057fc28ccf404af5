// A large generated system for orbsim (32 sensors of 40 settings pages with
// 8 values each, 16 outputs of 4 channels), as scenario JSON text: its
// configuration file is over half a megabyte. Used by end-to-end tests and
// benchmarks; any thread.
#pragma once
#include <string>

namespace orb::test {

std::string largeSystemScenario();

} // namespace orb::test
