#include "platform/OutputFile.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/NativeIo.h"

namespace kavus {

#ifdef _WIN32

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, int& error) {
    error = 0;
    // Others may read the report while it is written, but not write it.
    const HANDLE h = CreateFileW(native::Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError() == ERROR_SHARING_VIOLATION ? EWOULDBLOCK : 0;
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(h));
}

OutputFile::~OutputFile() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(static_cast<HANDLE>(h_));
}

bool OutputFile::Write(std::string_view bytes) {
    if (failed_ || h_ == INVALID_HANDLE_VALUE) return false;
    while (!bytes.empty()) {
        const DWORD want = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD put = 0;
        if (!::WriteFile(static_cast<HANDLE>(h_), bytes.data(), want, &put, nullptr) || put == 0) {
            failed_ = true;
            return false;
        }
        bytes.remove_prefix(put);
    }
    return true;
}

bool OutputFile::Close() {
    if (h_ == INVALID_HANDLE_VALUE) return false;
    const bool closed = CloseHandle(static_cast<HANDLE>(h_)) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return closed && !failed_;
}

#else

namespace {

// O_NONBLOCK: a pipe without a reader fails instead of hanging the open.
// Not O_TRUNC: a file that another writer holds locked must come out of the
// failed attempt as it was.
constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK;

int OpenNamed(const std::string& path) {
    const int fd = ::open(path.c_str(), kFlags | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != ELOOP) return fd;
    // A link: the person's own is what they chose to write through.
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || link.st_uid != ::geteuid()) {
        errno = ELOOP;
        return -1;
    }
    return ::open(path.c_str(), kFlags, 0666);
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, int& error) {
    error = 0;
    const int fd = OpenNamed(path);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    const auto fail = [&](int why) {
        ::close(fd);
        error = why;
        return nullptr;
    };
    // Writes to a device such as a terminal wait as they always do.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
    // Held by another writer: refused. A file system without locks (some
    // network mounts) is written without one rather than not at all.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return fail(EWOULDBLOCK);
    struct stat st;
    // Only a regular file has a length to cut; a device is written as it is.
    if (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) return fail(errno);
    return std::unique_ptr<OutputFile>(new OutputFile(fd));
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::Write(std::string_view bytes) {
    if (failed_ || fd_ < 0) return false;
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            failed_ = true;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

bool OutputFile::Close() {
    if (fd_ < 0) return false;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed && !failed_;
}

#endif

}  // namespace kavus
