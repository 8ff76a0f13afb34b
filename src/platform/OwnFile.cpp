/*
 * Opens an existing file by name, checks what the open handle refers to, and then reads, writes
 * and cuts it at explicit offsets, with one implementation for Windows and one for POSIX. Open has
 * to succeed first: it stores the handle and the length, and without a handle the other operations
 * return false, while Close returns true. Reads and writes loop until the whole range is done, so
 * a false result may leave part of it transferred. The stored length isn't updated by later writes
 * or cuts.
 */
#include "platform/OwnFile.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/LockedFile.h"
#include "platform/NativeIo.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kavus {

// The result is dropped here, so a caller that must know of a failed close calls Close itself
// first.
OwnFile::~OwnFile() { (void)Close(); }

#ifdef _WIN32

bool OwnFile::isOpen() const { return h_ != nullptr; }

bool OwnFile::Open(const std::string& path, bool forWriting) {
    (void)Close();
    // The reparse point itself is opened, never what it leads to.
    const HANDLE h = CreateFileW(native::Wide(path).c_str(), GENERIC_READ | (forWriting ? GENERIC_WRITE : 0),
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    // Asked of the handle, not the path: a name replaced after the open cannot change what was
    // checked.
    if (!GetFileInformationByHandle(h, &info) || KindOfAttributes(info.dwFileAttributes) != OpenResult::Ok ||
        info.nNumberOfLinks != 1 || GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return false;
    }
    h_ = h;
    size_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return true;
}

bool OwnFile::ReadAt(std::uint64_t offset, char* dest, std::size_t n) const {
    if (h_ == nullptr) return false;
    while (n > 0) {
        // Each call carries its own offset, split into 32-bit halves: 0x100000005 becomes Offset 5
        // and OffsetHigh 1.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // The count is a DWORD, so large reads go in pieces: 2.5 GiB takes at least three, of 1, 1
        // and 0.5 GiB.
        const DWORD want = n > (std::size_t{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(n);
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(h_), dest, want, &got, &at) || got == 0) return false;
        dest += got;
        offset += got;
        n -= got;
    }
    return true;
}

bool OwnFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
    if (h_ == nullptr) return false;
    while (!bytes.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD want =
            bytes.size() > (std::size_t{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(bytes.size());
        DWORD put = 0;
        if (!WriteFile(static_cast<HANDLE>(h_), bytes.data(), want, &put, &at) || put == 0) return false;
        bytes.remove_prefix(put);
        offset += put;
    }
    return true;
}

bool OwnFile::Truncate(std::uint64_t length) {
    if (h_ == nullptr) return false;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    return SetFileInformationByHandle(static_cast<HANDLE>(h_), FileEndOfFileInfo, &end, sizeof end) != 0;
}

bool OwnFile::Close() {
    if (h_ == nullptr) return true;
    const bool ok = CloseHandle(static_cast<HANDLE>(h_)) != 0;
    h_ = nullptr;
    return ok;
}

#else

namespace {

uid_t OwnAccount() {
    // Asked once and kept for the process, so a later change of the effective user is not noticed.
    static const uid_t account = ::geteuid();
    return account;
}

}  // namespace

bool OwnFile::isOpen() const { return fd_ >= 0; }

bool OwnFile::Open(const std::string& path, bool forWriting) {
    (void)Close();
    // O_NONBLOCK: a pipe put at the name must not hang the open; the checks
    // below then refuse it.
    const int fd =
        ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != OwnAccount() || st.st_nlink != 1 ||
        st.st_size < 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool OwnFile::ReadAt(std::uint64_t offset, char* dest, std::size_t n) const {
    if (fd_ < 0) return false;
    while (n > 0) {
        const ssize_t got = ::pread(fd_, dest, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the end of the file, where another try would loop forever. Reading 10 bytes
        // at offset 95 of a 100-byte file gets 5, then 0, and returns false with those 5 already
        // in dest.
        if (got <= 0) return false;
        dest += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool OwnFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
    if (fd_ < 0) return false;
    while (!bytes.empty()) {
        const ssize_t put = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
        offset += static_cast<std::uint64_t>(put);
    }
    return true;
}

bool OwnFile::Truncate(std::uint64_t length) {
    return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

bool OwnFile::Close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    // Forgotten even when close failed: the number may already belong to another file, which a
    // second close would hit.
    fd_ = -1;
    return ok;
}

#endif

}  // namespace kavus
