#include "platform/PrivateTempFolder.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "platform/NativeIo.h"
#else
#include <stdlib.h>
#endif

namespace kavus {

PrivateTempFolder::PrivateTempFolder() {
#ifdef _WIN32
    // The user's own temporary folder is closed to other users already; a
    // name that exists is never reused, so nothing planted there is entered.
    wchar_t wideBase[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, wideBase);
    if (n == 0 || n > MAX_PATH) return;
    const std::string base = native::Narrow(std::wstring_view(wideBase, n));
    // A temporary folder that Windows-1251 cannot spell cannot be used by its name.
    if (base.find('?') != std::string::npos) return;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = base + "kavus-" + std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(GetTickCount64()) + "-" + std::to_string(attempt);
        if (CreateDirectoryW(native::Wide(candidate).c_str(), nullptr)) {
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
