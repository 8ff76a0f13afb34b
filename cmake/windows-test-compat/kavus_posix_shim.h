#pragma once

// Included before every source of the Windows test build (never of the
// programs): the few POSIX calls that the tests use, made of what the
// Windows C runtime has.
//
// Local time. The runtime reads TZ only in its own old format; under Wine the
// zone of the process is the one Wine was started in (TZ on the Linux side),
// which the runtime uses once TZ is gone from the process's environment. So
// TZ is taken out at start and a test's switch of zones changes nothing: the
// tests that switch to a zone other than the one the run was started in are
// left out of the Windows run.

#ifdef _WIN32

#include <direct.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

namespace kavus_posix_shim {

inline bool TakeZoneFromTheSystem() {
    _putenv_s("TZ", "");
    _tzset();
    return true;
}

inline const bool kZoneTaken = TakeZoneFromTheSystem();

}  // namespace kavus_posix_shim

inline int setenv(const char* name, const char* value, int overwrite) {
    if (strcmp(name, "TZ") == 0) return 0;  // see above: the process keeps its zone
    if (!overwrite && getenv(name) != nullptr) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) {
    if (strcmp(name, "TZ") == 0) return 0;
    return _putenv_s(name, "") == 0 ? 0 : -1;
}

inline char* mkdtemp(char* pattern) {
    if (_mktemp_s(pattern, strlen(pattern) + 1) != 0) return nullptr;
    return _mkdir(pattern) == 0 ? pattern : nullptr;
}

// Nobody is root on Windows; tests that lean on file modes are left out.
inline int geteuid() { return 1; }

// The tests make no links on Windows: a name is what it names.
inline int lstat(const char* path, struct stat* st) { return stat(path, st); }

inline struct tm* localtime_r(const time_t* t, struct tm* out) {
    return localtime_s(out, t) == 0 ? out : nullptr;
}
inline struct tm* gmtime_r(const time_t* t, struct tm* out) { return gmtime_s(out, t) == 0 ? out : nullptr; }

#endif
