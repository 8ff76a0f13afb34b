#pragma once

// The few system calls that every file of ours is read through, in one
// place for both systems: the size of an open regular file, and a read of an
// exact range that fails when the file delivers less.

#include <cstdint>

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/Text1251.h"
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kavus::native {

#ifdef _WIN32

// The program holds paths in Windows-1251. The ANSI calls would read them in
// the machine's ANSI code page, which is another one outside Russia; the
// wide calls get them exactly.
inline std::wstring Wide(std::string_view path) {
    const std::u16string utf16 = Cp1251ToUtf16(path);
    return std::wstring(utf16.begin(), utf16.end());
}

inline std::string Narrow(std::wstring_view text) {
    return Utf16ToCp1251(std::u16string(text.begin(), text.end()));
}

namespace detail {

inline bool StartsWith(std::wstring_view text, std::wstring_view start) {
    return text.substr(0, start.size()) == start;
}

// root followed by the folders and the name of rest ('\' between them),
// "." and ".." resolved as Windows resolves them, never above the root.
inline std::wstring Joined(std::wstring root, std::wstring_view rest) {
    std::vector<std::wstring_view> parts;
    for (std::size_t at = 0; at <= rest.size();) {
        std::size_t end = rest.find(L'\\', at);
        if (end == std::wstring_view::npos) end = rest.size();
        const std::wstring_view part = rest.substr(at, end - at);
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    for (const std::wstring_view part : parts) (root += L'\\') += part;
    if (parts.empty() || (!rest.empty() && rest.back() == L'\\')) root += L'\\';
    return root;
}

// An absolute path ("C:\..." or "\\server\share\...", '\' only) in the
// literal form; empty when it is neither.
inline std::wstring Literal(std::wstring_view path) {
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\' &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')))
        return Joined(L"\\\\?\\" + std::wstring(path.substr(0, 2)), path.substr(3));
    if (!StartsWith(path, L"\\\\")) return std::wstring();
    const std::size_t server = path.find(L'\\', 2);
    if (server == std::wstring_view::npos || server == 2) return std::wstring();
    std::size_t share = path.find(L'\\', server + 1);
    if (share == server + 1) return std::wstring();
    if (share == std::wstring_view::npos) share = path.size();
    const std::wstring root = L"\\\\?\\UNC\\" + std::wstring(path.substr(2, share - 2));
    return Joined(root, share < path.size() ? path.substr(share + 1) : std::wstring_view());
}

}  // namespace detail

// A path of a file or folder for the wide calls, in the form that Windows
// takes literally ("\\?\C:\..." or "\\?\UNC\server\share\..."): the name is
// the file's whatever it is. Otherwise a protocol that someone named nul.wlg,
// aux.wlg or com1.wlg on the share opens a device instead (one that reads as
// empty), con.wlg does not open at all, a name's trailing dots and blanks
// are cut so that it opens another file, and a path longer than MAX_PATH
// fails. The literal form knows no '/', "." or "..": they are resolved here
// as Windows resolves them, a relative path against the current folder. A
// path given in a device's form ("\\.\...") or the literal form already
// stays as it is; so does one relative to another drive's current folder
// ("D:name"), which only Windows knows.
inline std::wstring WidePath(std::string_view path) {
    std::wstring wide = Wide(path);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    if (detail::StartsWith(wide, L"\\\\?\\") || detail::StartsWith(wide, L"\\\\.\\")) return wide;
    if (std::wstring literal = detail::Literal(wide); !literal.empty()) return literal;
    if (wide.empty() || (wide.size() >= 2 && wide[1] == L':') || detail::StartsWith(wide, L"\\\\"))
        return wide;
    const DWORD need = GetCurrentDirectoryW(0, nullptr);
    if (need == 0) return wide;
    std::wstring current(need, L'\0');
    const DWORD got = GetCurrentDirectoryW(need, current.data());
    if (got == 0 || got >= need) return wide;
    current.resize(got);
    if (detail::StartsWith(current, L"\\\\?\\UNC\\"))
        current = L"\\\\" + current.substr(8);
    else if (detail::StartsWith(current, L"\\\\?\\"))
        current = current.substr(4);
    std::wstring absolute;
    if (wide[0] == L'\\') {
        // Rooted on the current folder's drive or share.
        if (current.size() >= 2 && current[1] == L':') {
            absolute = current.substr(0, 2) + wide;
        } else if (detail::StartsWith(current, L"\\\\")) {
            const std::size_t server = current.find(L'\\', 2);
            const std::size_t share = server == std::wstring::npos ? server : current.find(L'\\', server + 1);
            absolute = current.substr(0, share) + wide;
        }
    } else {
        absolute = current + L"\\" + wide;
    }
    std::wstring literal = detail::Literal(absolute);
    return literal.empty() ? wide : literal;
}

// A device such as NUL or a console, or a pipe, in place of a protocol has
// no size worth reading to: false. (A file system that does not tell what
// it holds, FILE_TYPE_UNKNOWN, is taken at its word.)
inline bool FileSize(HANDLE h, std::uint64_t& size) {
    const DWORD type = GetFileType(h) & ~DWORD{FILE_TYPE_REMOTE};
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) return false;
    LARGE_INTEGER s;
    if (!GetFileSizeEx(h, &s)) return false;
    size = static_cast<std::uint64_t>(s.QuadPart);
    return true;
}

inline bool ReadFullyAt(HANDLE h, std::uint64_t offset, char* buf, std::uint64_t n) {
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(h, pos, nullptr, FILE_BEGIN)) return false;
    while (n > 0) {
        DWORD got = 0;
        const DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        if (!::ReadFile(h, buf, want, &got, nullptr) || got == 0) return false;
        buf += got;
        n -= got;
    }
    return true;
}

#else

// Only a regular file has a size worth reading to: a folder, a pipe or a
// device in place of a protocol gives false.
inline bool FileSize(int fd, std::uint64_t& size) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

inline bool ReadFullyAt(int fd, std::uint64_t offset, char* buf, std::uint64_t n) {
    while (n > 0) {
        const std::size_t want = n > (1u << 30) ? (1u << 30) : static_cast<std::size_t>(n);
        const ssize_t got = ::pread(fd, buf, want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // an error, or the file was cut short meanwhile
        buf += got;
        n -= static_cast<std::uint64_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

#endif

}  // namespace kavus::native
