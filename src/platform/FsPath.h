#pragma once

// std::filesystem on Windows reads a narrow string in the C runtime's code
// page, not in Windows-1251, in which the program holds every path there: a
// Cyrillic folder name turns into another name, or into an exception. These
// two convert through UTF-16 instead; on POSIX the path is the string.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "platform/Text1251.h"
#endif

namespace kavus {

inline std::filesystem::path FsPath(std::string_view nativePath) {
#ifdef _WIN32
    const std::u16string utf16 = Cp1251ToUtf16(nativePath);
    return std::filesystem::path(std::wstring(utf16.begin(), utf16.end()));
#else
    return std::filesystem::path(std::string(nativePath));
#endif
}

inline std::string FsString(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    return Utf16ToCp1251(std::u16string(wide.begin(), wide.end()));
#else
    return path.string();
#endif
}

// A folder named by an environment variable (APPDATA, HOME), as the program
// holds paths; empty when it is unset, or, on Windows, when Windows-1251
// cannot spell it (a profile folder in another script): std::getenv gives
// it in the ANSI code page, which is another one outside Russia.
inline std::string EnvironmentFolder(const char* name) {
#ifdef _WIN32
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wideName.c_str());
    if (value == nullptr) return std::string();
    const std::wstring_view wide(value);
    std::string folder = Utf16ToCp1251(std::u16string(wide.begin(), wide.end()));
    return folder.find('?') == std::string::npos ? folder : std::string();
#else
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
#endif
}

// Whether the environment variable is set at all, empty or not.
inline bool EnvironmentHas(const char* name) {
#ifdef _WIN32
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    return _wgetenv(wideName.c_str()) != nullptr;
#else
    return std::getenv(name) != nullptr;
#endif
}

}  // namespace kavus
