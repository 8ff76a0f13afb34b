#include "platform/LockedFile.h"

#include <algorithm>
#include <cerrno>

#include "platform/NativeIo.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace kavus {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

void Pause(std::chrono::microseconds pause) {
#ifdef _WIN32
    Sleep(static_cast<DWORD>(std::max<std::int64_t>(1, pause.count() / 1000)));
#else
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(pause.count() / 1000000);
    ts.tv_nsec = static_cast<long>(pause.count() % 1000000) * 1000;
    ::nanosleep(&ts, nullptr);
#endif
}

// Between two attempts at a client's lock: short at first, since a client
// holds it only for the moment of one append.
class Backoff {
public:
    explicit Backoff(SteadyTime deadline) : deadline_(deadline) {}
    // False once the deadline has passed.
    bool Wait() {
        if (std::chrono::steady_clock::now() >= deadline_) return false;
        Pause(step_);
        step_ = std::min(step_ * 2, std::chrono::microseconds(5000));
        return true;
    }

private:
    SteadyTime deadline_;
    std::chrono::microseconds step_{200};
};

}  // namespace

#ifdef _WIN32

OpenResult KindOfAttributes(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return OpenResult::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return OpenResult::Failed;
    return OpenResult::Ok;
}

namespace {

// What a name opened with FILE_FLAG_OPEN_REPARSE_POINT turned out to be: a
// reparse point is reported, never followed, and a folder is no protocol.
OpenResult KindOfOpened(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return OpenResult::Failed;
    // A second name of the file (a hard link) may lie outside the share.
    if (info.nNumberOfLinks > 1) return OpenResult::Link;
    return KindOfAttributes(info.dwFileAttributes);
}

}  // namespace

// The protocol, opened so that nobody else may write it while we hold it:
// appending clients then get a sharing violation and retry.
OpenResult LockedFile::OpenLocked(const std::string& path, bool create, SteadyTime deadline) {
    Close();
    Backoff backoff(deadline);
    for (;;) {
        // The reparse point itself is opened, not what it leads to, and refused.
        h_ = CreateFileW(native::WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                         nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h_ != INVALID_HANDLE_VALUE) {
            const OpenResult kind = KindOfOpened(h_);
            if (kind != OpenResult::Ok) Close();
            return kind;
        }
        const DWORD err = GetLastError();
        if (!create && (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND))
            return OpenResult::Missing;
        if (err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) return OpenResult::Failed;
        if (!backoff.Wait()) return OpenResult::Busy;
    }
}

bool LockedFile::CreateFresh(const std::string& path, const LockedFile& /*modeOf*/) {
    Close();
    // CREATE_NEW alone would follow a symbolic link whose target is
    // missing and make the target; with the reparse point opened itself, any
    // existing name fails.
    h_ = CreateFileW(native::WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return h_ != INVALID_HANDLE_VALUE;
}

bool LockedFile::CreateScratch(const std::string& path) {
    Close();
    h_ = CreateFileW(native::WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE |
                         FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
    return h_ != INVALID_HANDLE_VALUE;
}

OpenResult LockedFile::OpenForReading(const std::string& path) {
    Close();
    h_ = CreateFileW(native::WidePath(path).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h_ != INVALID_HANDLE_VALUE) {
        const OpenResult kind = KindOfOpened(h_);
        if (kind != OpenResult::Ok) Close();
        return kind;
    }
    const DWORD err = GetLastError();
    return (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) ? OpenResult::Missing
                                                                        : OpenResult::Failed;
}

OpenResult LockedFile::OpenExisting(const std::string& path) {
    Close();
    h_ = CreateFileW(native::WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h_ != INVALID_HANDLE_VALUE) {
        // What is written into it would be read through a second name too.
        const OpenResult kind = KindOfOpened(h_);
        if (kind != OpenResult::Ok) Close();
        return kind;
    }
    const DWORD err = GetLastError();
    return (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) ? OpenResult::Missing
                                                                        : OpenResult::Failed;
}

bool LockedFile::Size(std::uint64_t& size) const { return native::FileSize(h_, size); }

bool LockedFile::ReadAt(std::uint64_t offset, char* buf, std::uint64_t n) const {
    return native::ReadFullyAt(h_, offset, buf, n);
}

bool LockedFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
    if (!Seek(offset)) return false;
    const char* p = bytes.data();
    std::uint64_t n = bytes.size();
    while (n > 0) {
        DWORD put = 0;
        const DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        if (!::WriteFile(h_, p, want, &put, nullptr) || put == 0) return false;
        p += put;
        n -= put;
    }
    return true;
}

bool LockedFile::Truncate(std::uint64_t length) { return Seek(length) && SetEndOfFile(h_) != 0; }

bool LockedFile::Sync() { return FlushFileBuffers(h_) != 0; }

bool LockedFile::Identity(std::uint64_t& volume, std::uint64_t& index) const {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h_, &info)) return false;
    volume = info.dwVolumeSerialNumber;
    index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

void LockedFile::Close() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
}

bool LockedFile::Seek(std::uint64_t offset) const {
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(h_, pos, nullptr, FILE_BEGIN) != 0;
}

bool HeldByLiveWriter(const std::string& path) {
    // Its maker holds it open without sharing it.
    const HANDLE h = CreateFileW(
        native::WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool PathExists(const std::string& path) {
    return GetFileAttributesW(native::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsPlainFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(native::WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) ==
               0;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(native::WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool RemoveFile(const std::string& path) {
    if (DeleteFileW(native::WidePath(path).c_str())) return true;
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    return MoveFileExW(native::WidePath(from).c_str(), native::WidePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// MOVEFILE_WRITE_THROUGH already makes the rename durable.
void SyncFolderOf(const std::string&) {}

bool PathIdentity(const std::string& path, std::uint64_t& volume, std::uint64_t& index) {
    // The name itself, as lstat tells it: a link there is not what it leads to.
    const HANDLE h =
        CreateFileW(native::WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    volume = info.dwVolumeSerialNumber;
    index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

#else

// Opened for writing and locked with flock(LOCK_EX), the lock that appending
// clients take (an fcntl lock would not exclude them).
OpenResult LockedFile::OpenLocked(const std::string& path, bool create, SteadyTime deadline) {
    Close();
    Backoff backoff(deadline);
    // The name may come to mean another file while we wait for the lock
    // (deleted, or replaced by rename); then the lock we hold guards
    // nothing, and we start over with what the name means now.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // O_NOFOLLOW: a protocol that is a link is never written through,
        // whatever it leads to. O_NONBLOCK: a pipe planted under the name
        // does not hang the open.
        fd_ =
            ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0666);
        if (fd_ < 0) {
            if (errno == ELOOP) return OpenResult::Link;
            return (errno == ENOENT && !create) ? OpenResult::Missing : OpenResult::Failed;
        }
        struct stat held;
        if (::fstat(fd_, &held) != 0 || !S_ISREG(held.st_mode)) {
            Close();
            return OpenResult::Failed;
        }
        // A file with a second name (a hard link) is written through that
        // name too, which may lie outside the share.
        if (held.st_nlink > 1) {
            Close();
            return OpenResult::Link;
        }
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) break;
            if (errno == EINTR) continue;
            const bool busy = errno == EWOULDBLOCK;
            if (busy && backoff.Wait()) continue;
            Close();
            return busy ? OpenResult::Busy : OpenResult::Failed;
        }
        // The name itself, not what a link there leads to: a name replaced
        // by a link meanwhile names another object than the one we hold.
        struct stat named;
        if (::lstat(path.c_str(), &named) != 0) {
            const bool gone = errno == ENOENT;
            Close();
            if (gone && !create) return OpenResult::Missing;
            continue;
        }
        if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) return OpenResult::Ok;
        Close();
    }
    return OpenResult::Failed;
}

bool LockedFile::CreateFresh(const std::string& path, const LockedFile& /*near*/) {
    Close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    // Nobody else can have opened it yet; the lock only tells that we live.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
    }
    return true;
}

bool LockedFile::CreateScratch(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    if (::unlink(path.c_str()) != 0) {
        Close();
        return false;
    }
    return true;
}

OpenResult LockedFile::OpenRegular(const std::string& path, int access) {
    Close();
    fd_ = ::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        if (errno == ELOOP) return OpenResult::Link;
        return errno == ENOENT ? OpenResult::Missing : OpenResult::Failed;
    }
    struct stat st;
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        // A second name (a hard link) may lie outside the share.
        if (st.st_nlink <= 1) return OpenResult::Ok;
        Close();
        return OpenResult::Link;
    }
    Close();
    return OpenResult::Failed;
}

OpenResult LockedFile::OpenForReading(const std::string& path) { return OpenRegular(path, O_RDONLY); }

OpenResult LockedFile::OpenExisting(const std::string& path) { return OpenRegular(path, O_RDWR); }

bool LockedFile::Size(std::uint64_t& size) const { return native::FileSize(fd_, size); }

bool LockedFile::ReadAt(std::uint64_t offset, char* buf, std::uint64_t n) const {
    return native::ReadFullyAt(fd_, offset, buf, n);
}

bool LockedFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
    const char* p = bytes.data();
    std::uint64_t n = bytes.size();
    while (n > 0) {
        const std::size_t want = n > (1u << 30) ? (1u << 30) : static_cast<std::size_t>(n);
        const ssize_t put = ::pwrite(fd_, p, want, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<std::uint64_t>(put);
        offset += static_cast<std::uint64_t>(put);
    }
    return true;
}

bool LockedFile::Truncate(std::uint64_t length) {
    for (;;) {
        if (::ftruncate(fd_, static_cast<off_t>(length)) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool LockedFile::Sync() { return ::fsync(fd_) == 0; }

bool LockedFile::Identity(std::uint64_t& volume, std::uint64_t& index) const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    volume = static_cast<std::uint64_t>(st.st_dev);
    index = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

void LockedFile::Close() {
    if (fd_ >= 0) ::close(fd_);  // also releases the flock
    fd_ = -1;
}

bool HeldByLiveWriter(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int rc;
    while ((rc = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const bool held = rc != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool PathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsPlainFile(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool RenameReplacing(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Some file systems cannot sync a folder; the rewrite is then as durable as
// they allow, which does not change its outcome for a killed process.
void SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

bool PathIdentity(const std::string& path, std::uint64_t& volume, std::uint64_t& index) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    volume = static_cast<std::uint64_t>(st.st_dev);
    index = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

#endif

}  // namespace kavus
