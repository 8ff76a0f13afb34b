#pragma once

// The few system calls that every file of ours is read through, in one
// place for both systems: the size of an open regular file, and a read of an
// exact range that fails when the file delivers less.

#include <cstdint>

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <string_view>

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

inline bool FileSize(HANDLE h, std::uint64_t& size) {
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
