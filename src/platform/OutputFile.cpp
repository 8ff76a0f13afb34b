#include "platform/OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#endif

#include "platform/Interruption.h"
#include "platform/LockedFile.h"
#include "platform/NativeIo.h"

namespace kavus {

namespace {

// A name beside path for the new file that takes the place of one not to be
// written into; short, so that it fits beside any name, and no "*.wlg".
std::string FreshNameBeside(const std::string& path, unsigned process, unsigned n) {
#ifdef _WIN32
    const std::size_t cut = path.find_last_of("\\/:");
#else
    const std::size_t cut = path.rfind('/');
#endif
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    return folder + ".kavus-out-" + std::to_string(process) + "-" + std::to_string(n) + ".tmp";
}

constexpr unsigned kFreshNameTries = 64;

}  // namespace

#ifdef _WIN32

namespace {

int ErrorNumberOf(DWORD err) {
    switch (err) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EWOULDBLOCK;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        default:
            return 0;
    }
}

bool WriteAll(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD want = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD put = 0;
        if (!::WriteFile(h, bytes.data(), want, &put, nullptr) || put == 0) return false;
        bytes.remove_prefix(put);
    }
    return true;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, int& error) {
    error = 0;
    const std::wstring wide = native::Wide(path);
    // GetFileAttributesW tells of the link itself, not of what it leads to;
    // a junction is a folder, which the open below could not even tell.
    const DWORD before = GetFileAttributesW(wide.c_str());
    if (before != INVALID_FILE_ATTRIBUTES && KindOfAttributes(before) == OpenResult::Link) {
        error = ELOOP;
        return nullptr;
    }
    // The reparse point itself is opened, should one have been put there
    // since, and refused below. Not CREATE_ALWAYS: that would cut such a
    // thing before it could be looked at. Others may read the report while
    // it is written, but not write it.
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = ErrorNumberOf(GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const OpenResult kind =
        GetFileInformationByHandle(h, &info) ? KindOfAttributes(info.dwFileAttributes) : OpenResult::Failed;
    if (kind == OpenResult::Ok && info.nNumberOfLinks > 1) {
        // Another name leads to this file: the report goes into a new one.
        CloseHandle(h);
        for (unsigned n = 0; n < kFreshNameTries; ++n) {
            const std::string fresh = FreshNameBeside(path, GetCurrentProcessId(), n);
            const HANDLE f =
                CreateFileW(native::Wide(fresh).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (f != INVALID_HANDLE_VALUE) {
                std::unique_ptr<OutputFile> out(new OutputFile(f));
                out->fresh_ = fresh;
                out->target_ = path;
                return out;
            }
            if (GetLastError() != ERROR_FILE_EXISTS) break;
        }
        error = ErrorNumberOf(GetLastError());
        return nullptr;
    }
    FILE_END_OF_FILE_INFO empty{};
    if (kind != OpenResult::Ok || !SetFileInformationByHandle(h, FileEndOfFileInfo, &empty, sizeof empty)) {
        error = kind == OpenResult::Link ? ELOOP : ErrorNumberOf(GetLastError());
        CloseHandle(h);
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(h));
}

OutputFile::~OutputFile() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(static_cast<HANDLE>(h_));
    if (!fresh_.empty()) DeleteFileW(native::Wide(fresh_).c_str());
}

bool OutputFile::Write(std::string_view bytes) {
    if (failed_ || h_ == INVALID_HANDLE_VALUE) return false;
    if (!WriteAll(static_cast<HANDLE>(h_), bytes)) failed_ = true;
    return !failed_;
}

bool OutputFile::Close() {
    if (h_ == INVALID_HANDLE_VALUE) return false;
    bool ok = CloseHandle(static_cast<HANDLE>(h_)) != 0 && !failed_;
    h_ = INVALID_HANDLE_VALUE;
    if (!fresh_.empty()) {
        const std::wstring fresh = native::Wide(fresh_);
        ok = ok && MoveFileExW(fresh.c_str(), native::Wide(target_).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        if (!ok) DeleteFileW(fresh.c_str());
        fresh_.clear();
    }
    return ok;
}

bool WriteNewFile(const std::string& path, std::string_view bytes) {
    const std::wstring wide = native::Wide(path);
    // CREATE_NEW alone would follow a symbolic link whose target is missing
    // and make the target; with the reparse point opened itself, any
    // existing name fails.
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = WriteAll(h, bytes);
    ok = CloseHandle(h) != 0 && ok;
    if (!ok) DeleteFileW(wide.c_str());
    return ok;
}

bool IsOwnSingleFile(const std::string& path) {
    const std::wstring wide = native::Wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || KindOfAttributes(attributes) != OpenResult::Ok) return false;
    const HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool single = GetFileInformationByHandle(h, &info) &&
                        KindOfAttributes(info.dwFileAttributes) == OpenResult::Ok && info.nNumberOfLinks == 1;
    CloseHandle(h);
    return single;
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
    // Append-only access puts each write at the end, also when another
    // console appends to the same file.
    const HANDLE h =
        CreateFileW(native::Wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = WriteAll(h, bytes);
    return CloseHandle(h) != 0 && ok;
}

#else

namespace {

// O_NONBLOCK: a pipe without a reader fails instead of hanging the open.
// Not O_TRUNC: a file that another writer holds locked must come out of the
// failed attempt as it was.
constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK;

// Whether space taken ahead makes the writes into the file cheaper: measured
// on ext4 (0.7 of the time). On tmpfs taking space fills pages with zeros
// that the writes then fill again, and a share may not have the call at all.
bool PaysToReserve(int fd) {
#if defined(__linux__)
    constexpr decltype(statfs::f_type) kExt4 = 0xEF53;  // also ext2 and ext3
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == kExt4;
#else
    (void)fd;
    return false;
#endif
}

int OpenNamed(const std::string& path, bool& throughOwnLink) {
    throughOwnLink = false;
    const int fd = ::open(path.c_str(), kFlags | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != ELOOP) return fd;
    // A link: the person's own is what they chose to write through.
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || link.st_uid != ::geteuid()) {
        errno = ELOOP;
        return -1;
    }
    throughOwnLink = true;
    return ::open(path.c_str(), kFlags, 0666);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, int& error) {
    error = 0;
    bool throughOwnLink = false;
    const int fd = OpenNamed(path, throughOwnLink);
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
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (S_ISREG(st.st_mode) && !throughOwnLink && (st.st_nlink > 1 || st.st_uid != ::geteuid())) {
        // Another name leads to this file, or another account owns it: the
        // report goes into a new file of ours. (The person's own link leads
        // where they chose, and stays a link.)
        ::close(fd);
        for (unsigned n = 0; n < kFreshNameTries; ++n) {
            const std::string fresh = FreshNameBeside(path, static_cast<unsigned>(::getpid()), n);
            const int made =
                ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (made >= 0) {
                std::unique_ptr<OutputFile> out(new OutputFile(made));
                out->fresh_ = fresh;
                out->target_ = path;
                out->unfinished_ = NoteUnfinished(fresh);
                out->mayReserve_ = PaysToReserve(made);
                return out;
            }
            if (errno != EEXIST) break;
        }
        error = errno;
        return nullptr;
    }
    // Only a regular file has a length to cut; a device is written as it is.
    // An empty file is not cut at all: on ext4 a cut to nothing makes the
    // close write the whole new content out to the disk before it returns,
    // which for a large report costs as much again as writing it.
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0) return fail(errno);
    std::unique_ptr<OutputFile> out(new OutputFile(fd));
    // Through the person's own link the name is the link, which stays.
    if (S_ISREG(st.st_mode) && !throughOwnLink) out->unfinished_ = NoteUnfinished(path);
    out->mayReserve_ = S_ISREG(st.st_mode) && PaysToReserve(fd);
    return out;
}

OutputFile::~OutputFile() {
    NoteFinished(unfinished_);
    if (fd_ >= 0) {
        Unreserve();
        ::close(fd_);
    }
    if (!fresh_.empty()) ::unlink(fresh_.c_str());
}

// Space taken ahead for a large file, in steps that grow with it. On ext4 a
// buffered write into space taken ahead costs about 0.7 of one that has to
// reserve its blocks page by page. The space stays beyond the file's end
// (its length is only what was written), so a reader never sees bytes that
// were not written. Where the space cannot be had (a full disk, a file
// system or share without the call) the file is written as before, and a
// write that then fails still fails and is told.
void OutputFile::Reserve(std::uint64_t end) {
#if defined(__linux__)
    constexpr std::uint64_t kFrom = std::uint64_t{1} << 20;  // a small report takes no space ahead
    constexpr std::uint64_t kLeast = std::uint64_t{8} << 20;
    constexpr std::uint64_t kMost = std::uint64_t{64} << 20;
    if (!mayReserve_ || end <= reserved_ || end < kFrom) return;
    const std::uint64_t step = std::min(kMost, std::max(kLeast, end / 2));
    const std::uint64_t from = std::max(reserved_, written_);
    const std::uint64_t to = end + step;
    // Even a call that failed may have taken part of the space.
    reservedAny_ = true;
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(to - from)) != 0) {
        mayReserve_ = false;
        return;
    }
    reserved_ = to;
#else
    (void)end;
#endif
}

void OutputFile::Unreserve() {
    // Cutting the file at its own length gives back the space beyond it; the
    // length is the file's, which counts the bytes of a write that failed
    // half-way too. Should the cut fail, the file still holds exactly what
    // was written: the space is what is lost.
    if (!reservedAny_) return;
    reservedAny_ = false;
    mayReserve_ = false;
    struct stat st;
    if (::fstat(fd_, &st) == 0) (void)::ftruncate(fd_, st.st_size);
}

bool OutputFile::Write(std::string_view bytes) {
    if (failed_ || fd_ < 0) return false;
    Reserve(written_ + bytes.size());
    if (!WriteAll(fd_, bytes)) {
        failed_ = true;
        return false;
    }
    written_ += bytes.size();
    return true;
}

bool OutputFile::Close() {
    NoteFinished(unfinished_);
    unfinished_ = -1;
    if (fd_ < 0) return false;
    Unreserve();
    bool ok = ::close(fd_) == 0 && !failed_;
    fd_ = -1;
    if (!fresh_.empty()) {
        // A rename replaces whatever lies at the name, the link itself and
        // not what it leads to; in a folder with the sticky bit another
        // account's file stays, and the report is not written.
        ok = ok && ::rename(fresh_.c_str(), target_.c_str()) == 0;
        if (!ok) ::unlink(fresh_.c_str());
        fresh_.clear();
    }
    return ok;
}

bool WriteNewFile(const std::string& path, std::string_view bytes) {
    // O_EXCL: nothing at the name is opened, a link included.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes);
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

bool IsOwnSingleFile(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           st.st_nlink == 1;
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, bytes);
    return ::close(fd) == 0 && ok;
}

#endif

}  // namespace kavus
