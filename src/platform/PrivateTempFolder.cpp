#include "platform/PrivateTempFolder.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/FsPath.h"
#include "platform/Interruption.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/NativeIo.h"
#else
#include <stdlib.h>
#endif

namespace kavus {

#ifdef _WIN32
namespace {

bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// With a trailing separator; empty when even the short name has letters
// beyond ASCII (short names switched off on the volume).
std::string AsciiSpelling(const std::wstring& folder) {
    std::string spelt = native::Narrow(folder);
    if (IsAscii(spelt)) return spelt + "\\";
    wchar_t shortName[MAX_PATH + 1];
    const DWORD n = GetShortPathNameW(folder.c_str(), shortName, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return std::string();
    spelt = native::Narrow(std::wstring_view(shortName, n));
    return IsAscii(spelt) ? spelt + "\\" : std::string();
}

}  // namespace
#endif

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
        const std::wstring wide = native::Wide(candidate);
        if (CreateDirectoryW(wide.c_str(), nullptr)) {
            path_ = candidate + "\\";
            narrowPath_ = AsciiSpelling(wide);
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
    narrowPath_ = path_;
    unfinished_ = NoteUnfinished(pattern);
#endif
}

PrivateTempFolder::~PrivateTempFolder() {
    NoteFinished(unfinished_);
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(FsPath(path_), ec);
}

}  // namespace kavus
