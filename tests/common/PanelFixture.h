#pragma once

#include <string>

namespace kavus::test {

// The panel's fixture folder: a few users' protocols of 5 March 2024.
inline std::string FixtureFolder() { return std::string(KAVUS_TEST_DATA_DIR) + "/panel_window/protocols"; }

}  // namespace kavus::test
