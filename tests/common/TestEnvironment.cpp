// Part of every test program: the folders where the programs under test keep
// what they make for the account (settings, the rollback key, the console's
// data folder with its edit backups, the report cache) are the build tree's,
// set before any test runs and inherited by every kavus-cli a test starts.
// CTest's environment property takes only the first of several variables
// through test discovery, so the programs set these themselves.

#include <cstdlib>
#include <string>

namespace {

void Set(const char* name, const std::string& value) {
#ifdef _WIN32
    (void)_putenv_s(name, value.c_str());
#else
    (void)::setenv(name, value.c_str(), 1);
#endif
}

const bool kSet = [] {
    const std::string root = KAVUS_TEST_BINARY_DIR;
    Set("XDG_CONFIG_HOME", root + "/test-config");
    Set("XDG_DATA_HOME", root + "/test-data");
    Set("KAVUS_CACHE_DIR", root + "/test-report-cache");
    return true;
}();

}  // namespace
