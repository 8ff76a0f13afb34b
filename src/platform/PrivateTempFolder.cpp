#include "platform/PrivateTempFolder.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace kavus {

PrivateTempFolder::PrivateTempFolder() {
#ifdef _WIN32
    // The user's own temporary folder is closed to other users already; a
    // name that exists is never reused, so nothing planted there is entered.
    char base[MAX_PATH + 1];
    const DWORD n = GetTempPathA(MAX_PATH + 1, base);
    if (n == 0 || n > MAX_PATH) return;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = std::string(base) + "kavus-" + std::to_string(GetCurrentProcessId()) +
                                      "-" + std::to_string(GetTickCount64()) + "-" + std::to_string(attempt);
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate + "\\";
            return;
        }
    }
#else
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    // mkdtemp makes a new folder with the rights 0700, never an existing one.
    std::string pattern = (base / "kavus-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern + "/";
#endif
}

PrivateTempFolder::~PrivateTempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(path_), ec);
}

}  // namespace kavus
