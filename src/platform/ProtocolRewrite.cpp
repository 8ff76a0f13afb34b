#include "platform/ProtocolRewrite.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>

#include "platform/ContentDigest.h"
#include "platform/FileAccess.h"
#include "platform/NativeIo.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace kavus {

namespace {

std::chrono::milliseconds g_lockWait = kDefaultProtocolLockWait;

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

enum class OpenResult { Ok, Missing, Busy, Failed };

#ifdef _WIN32

class NativeFile {
public:
    NativeFile() = default;
    ~NativeFile() { Close(); }
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    // The protocol, opened so that nobody else may write it while we hold it:
    // appending clients then get a sharing violation and retry.
    OpenResult OpenProtocol(const std::string& path, bool create, SteadyTime deadline) {
        Close();
        Backoff backoff(deadline);
        for (;;) {
            h_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h_ != INVALID_HANDLE_VALUE) return OpenResult::Ok;
            const DWORD err = GetLastError();
            if (!create && (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND))
                return OpenResult::Missing;
            if (err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) return OpenResult::Failed;
            if (!backoff.Wait()) return OpenResult::Busy;
        }
    }
    bool CreateFresh(const std::string& path, const NativeFile& /*modeOf*/) {
        Close();
        h_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
        return h_ != INVALID_HANDLE_VALUE;
    }
    OpenResult OpenExisting(const std::string& path) {
        Close();
        h_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h_ != INVALID_HANDLE_VALUE) return OpenResult::Ok;
        const DWORD err = GetLastError();
        return (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) ? OpenResult::Missing
                                                                            : OpenResult::Failed;
    }
    bool Size(std::uint64_t& size) const { return native::FileSize(h_, size); }
    bool ReadAt(std::uint64_t offset, char* buf, std::uint64_t n) const {
        return native::ReadFullyAt(h_, offset, buf, n);
    }
    bool WriteAt(std::uint64_t offset, std::string_view bytes) {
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
    bool Truncate(std::uint64_t length) { return Seek(length) && SetEndOfFile(h_) != 0; }
    bool Sync() { return FlushFileBuffers(h_) != 0; }
    // Which file this is, whatever its name.
    bool Identity(std::uint64_t& volume, std::uint64_t& index) const {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(h_, &info)) return false;
        volume = info.dwVolumeSerialNumber;
        index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        return true;
    }
    void Close() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    bool Seek(std::uint64_t offset) const {
        LARGE_INTEGER pos;
        pos.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(h_, pos, nullptr, FILE_BEGIN) != 0;
    }
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const std::string& path) {
    if (DeleteFileA(path.c_str())) return true;
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// MOVEFILE_WRITE_THROUGH already makes the rename durable.
void SyncFolderOf(const std::string&) {}

#else

class NativeFile {
public:
    NativeFile() = default;
    ~NativeFile() { Close(); }
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    // The protocol, opened for writing and locked with flock(LOCK_EX), the
    // lock that appending clients take (an fcntl lock would not exclude them).
    OpenResult OpenProtocol(const std::string& path, bool create, SteadyTime deadline) {
        Close();
        Backoff backoff(deadline);
        // The name may come to mean another file while we wait for the lock
        // (deleted, or replaced by rename); then the lock we hold guards
        // nothing, and we start over with what the name means now.
        for (int attempt = 0; attempt < 16; ++attempt) {
            fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
            if (fd_ < 0) return (errno == ENOENT && !create) ? OpenResult::Missing : OpenResult::Failed;
            struct stat held;
            if (::fstat(fd_, &held) != 0 || !S_ISREG(held.st_mode)) {
                Close();
                return OpenResult::Failed;
            }
            for (;;) {
                if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) break;
                if (errno == EINTR) continue;
                const bool busy = errno == EWOULDBLOCK;
                if (busy && backoff.Wait()) continue;
                Close();
                return busy ? OpenResult::Busy : OpenResult::Failed;
            }
            struct stat named;
            if (::stat(path.c_str(), &named) != 0) {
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
    // A new file that did not exist, with the permissions of `modeOf`.
    bool CreateFresh(const std::string& path, const NativeFile& modeOf) {
        Close();
        struct stat st;
        const mode_t mode = ::fstat(modeOf.fd_, &st) == 0 ? (st.st_mode & 0666) : 0600;
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        return fd_ >= 0;
    }
    OpenResult OpenExisting(const std::string& path) {
        Close();
        fd_ = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ >= 0) return OpenResult::Ok;
        return errno == ENOENT ? OpenResult::Missing : OpenResult::Failed;
    }
    bool Size(std::uint64_t& size) const { return native::FileSize(fd_, size); }
    bool ReadAt(std::uint64_t offset, char* buf, std::uint64_t n) const {
        return native::ReadFullyAt(fd_, offset, buf, n);
    }
    bool WriteAt(std::uint64_t offset, std::string_view bytes) {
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
    bool Truncate(std::uint64_t length) {
        for (;;) {
            if (::ftruncate(fd_, static_cast<off_t>(length)) == 0) return true;
            if (errno != EINTR) return false;
        }
    }
    bool Sync() { return ::fsync(fd_) == 0; }
    // Which file this is, whatever its name.
    bool Identity(std::uint64_t& volume, std::uint64_t& index) const {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return false;
        volume = static_cast<std::uint64_t>(st.st_dev);
        index = static_cast<std::uint64_t>(st.st_ino);
        return true;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);  // also releases the flock
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

bool FileExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool RenameReplacing(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// A rename or removal is durable only once the folder itself is synced.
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

#endif

bool ReadAll(const NativeFile& file, std::string& out) {
    out.clear();
    std::uint64_t size = 0;
    if (!file.Size(size) || size >= kMaxReadableFileLength) return false;
    try {
        out.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return file.ReadAt(0, out.data(), size);
}

// ---- the rollback copy ----
//
// [header, kHeaderSize bytes][the rollback content][possibly bytes beyond it]
//
// The header tells recovery what the protocol looks like at every moment of a
// rewrite. A rewrite goes from a prior content X to a target content Y, and
// the rollback content R is what an interrupted rewrite returns to:
//   phase Truncating: the protocol is X (untouched) or already cut or extended
//                     to the length of Y, with nothing of Y written yet;
//   phase Writing:    the protocol has the length of Y and holds some of Y.
// Either way a client may have appended after the crash; recovery keeps that.
// The header also names the file that was being rewritten, so that a copy
// does not outlive its protocol and get restored into a new file of that name.

constexpr std::array<char, 8> kMagic = {'K', 'A', 'V', 'U', 'S', 'R', 'B', 'K'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kCheckedSize = 88;
constexpr std::size_t kHeaderSize = kCheckedSize + 8;

enum Phase : std::uint32_t { Truncating = 1, Writing = 2 };

struct CopyHeader {
    std::uint32_t phase = Truncating;
    std::uint64_t rollbackLength = 0;
    std::uint64_t rollbackDigest = 0;
    std::uint64_t targetLength = 0;
    std::uint64_t targetDigest = 0;
    std::uint64_t priorLength = 0;
    std::uint64_t priorDigest = 0;
    std::uint64_t priorCutDigest = 0;  // of the prior's first min(priorLength, targetLength) bytes
    std::uint64_t fileVolume = 0;
    std::uint64_t fileIndex = 0;
};

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint64_t GetU(std::string_view in, std::size_t pos, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{static_cast<unsigned char>(in[pos + i])} << (8 * i);
    return v;
}

std::string EncodeHeader(const CopyHeader& h) {
    std::string out(kMagic.data(), kMagic.size());
    PutU32(out, kVersion);
    PutU32(out, h.phase);
    for (const std::uint64_t v : {h.rollbackLength, h.rollbackDigest, h.targetLength, h.targetDigest,
                                  h.priorLength, h.priorDigest, h.priorCutDigest, h.fileVolume, h.fileIndex})
        PutU64(out, v);
    PutU64(out, ContentDigest(out));
    return out;
}

bool HasMagic(std::string_view copy) {
    return copy.size() >= kMagic.size() &&
           copy.substr(0, kMagic.size()) == std::string_view(kMagic.data(), kMagic.size());
}

bool DecodeHeader(std::string_view copy, CopyHeader& h) {
    if (copy.size() < kHeaderSize || !HasMagic(copy)) return false;
    if (GetU(copy, kCheckedSize, 8) != ContentDigest(copy.substr(0, kCheckedSize))) return false;
    if (GetU(copy, 8, 4) != kVersion) return false;
    h.phase = static_cast<std::uint32_t>(GetU(copy, 12, 4));
    std::uint64_t* const fields[] = {&h.rollbackLength, &h.rollbackDigest, &h.targetLength,
                                     &h.targetDigest,   &h.priorLength,    &h.priorDigest,
                                     &h.priorCutDigest, &h.fileVolume,     &h.fileIndex};
    std::size_t pos = 16;
    for (std::uint64_t* f : fields) {
        *f = GetU(copy, pos, 8);
        pos += 8;
    }
    if (h.phase != Truncating && h.phase != Writing) return false;
    if (copy.size() - kHeaderSize < h.rollbackLength) return false;
    return ContentDigest(copy.substr(kHeaderSize, h.rollbackLength)) == h.rollbackDigest;
}

bool StartsWith(std::string_view text, std::uint64_t length, std::uint64_t digest) {
    return text.size() >= length && ContentDigest(text.substr(0, length)) == digest;
}

bool AllZero(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

CopyHeader HeaderFor(const NativeFile& protocol, std::string_view prior, std::string_view target,
                     std::string_view rollback) {
    CopyHeader h;
    if (!protocol.Identity(h.fileVolume, h.fileIndex)) h.fileVolume = h.fileIndex = 0;
    h.phase = Truncating;
    h.rollbackLength = rollback.size();
    h.rollbackDigest = ContentDigest(rollback);
    h.targetLength = target.size();
    h.targetDigest = ContentDigest(target);
    h.priorLength = prior.size();
    h.priorDigest = ContentDigest(prior);
    h.priorCutDigest = ContentDigest(prior.substr(0, std::min(prior.size(), target.size())));
    return h;
}

bool WriteHeader(NativeFile& copy, CopyHeader& h, std::uint32_t phase) {
    h.phase = phase;
    return copy.WriteAt(0, EncodeHeader(h)) && copy.Sync();
}

// Cuts (or extends) the protocol to the target's length and writes the target,
// announcing each step in the copy first. The copy must already hold the
// rollback content and the header h in phase Truncating.
bool WriteTarget(NativeFile& protocol, NativeFile& copy, CopyHeader& h, std::string_view target) {
    return protocol.Truncate(target.size()) && WriteHeader(copy, h, Writing) && protocol.WriteAt(0, target) &&
           protocol.Sync();
}

void RemoveCopy(NativeFile& copyFile, const std::string& copyPath) {
    copyFile.Close();
    RemoveFile(copyPath);
    SyncFolderOf(copyPath);
}

// Puts the target into the protocol, which now holds `current`. Restoring is
// itself a rewrite and may be interrupted too, so the copy must hold the whole
// target first: it holds the rollback content already, and `appended` (what
// the target has beyond it) is added behind that.
bool RestoreTo(NativeFile& protocol, NativeFile& copyFile, const std::string& copyPath,
               std::string_view current, std::string_view rollback, std::string_view appended) {
    std::string target;
    try {
        target.reserve(rollback.size() + appended.size());
        target.append(rollback).append(appended);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (target != current) {
        if (!appended.empty() &&
            !(copyFile.WriteAt(kHeaderSize + rollback.size(), appended) && copyFile.Sync()))
            return false;
        CopyHeader restore = HeaderFor(protocol, current, target, target);
        if (!WriteHeader(copyFile, restore, Truncating) || !WriteTarget(protocol, copyFile, restore, target))
            return false;
    }
    RemoveCopy(copyFile, copyPath);
    return true;
}

// With the protocol locked: resolves a rollback copy, if there is one.
bool RecoverLocked(const std::string& path, NativeFile& protocol) {
    const std::string copyPath = RollbackCopyPath(path);
    // A temporary copy never took part in a rewrite: the rewrite begins only
    // once the copy is complete under its final name.
    RemoveFile(RollbackTempPath(path));

    NativeFile copyFile;
    switch (copyFile.OpenExisting(copyPath)) {
        case OpenResult::Missing:
            return true;
        case OpenResult::Ok:
            break;
        default:
            return false;
    }
    std::string copy;
    std::string current;
    if (!ReadAll(copyFile, copy) || !ReadAll(protocol, current)) return false;
    CopyHeader h;
    if (!DecodeHeader(copy, h)) {
        // A copy of ours that is damaged may still be all that is left of the
        // old content: it stays, for a person to look at, and the protocol is
        // not rewritten meanwhile. Anything else under this name is no copy.
        if (HasMagic(copy)) return false;
        RemoveCopy(copyFile, copyPath);
        return true;
    }
    std::uint64_t volume = 0, index = 0;
    if ((h.fileVolume != 0 || h.fileIndex != 0) && protocol.Identity(volume, index) &&
        (volume != h.fileVolume || index != h.fileIndex)) {
        // The file that was being rewritten is gone; this one is new.
        RemoveCopy(copyFile, copyPath);
        return true;
    }
    const std::string_view rollback = std::string_view(copy).substr(kHeaderSize, h.rollbackLength);

    // What a client appended after the crash, read from where the protocol
    // ended at the crash.
    std::string_view appended;
    if (h.phase == Writing) {
        if (StartsWith(current, h.targetLength, h.targetDigest)) {
            // The rewrite finished; only the removal of the copy was missed.
            RemoveCopy(copyFile, copyPath);
            return true;
        }
        if (current.size() > h.targetLength) appended = std::string_view(current).substr(h.targetLength);
    } else {
        const bool untouched = StartsWith(current, h.priorLength, h.priorDigest);
        const bool extended =
            h.targetLength > h.priorLength && current.size() >= h.targetLength &&
            AllZero(std::string_view(current).substr(h.priorLength, h.targetLength - h.priorLength));
        if (untouched && !extended) {
            appended = std::string_view(current).substr(h.priorLength);
        } else if (untouched || (h.targetLength < h.priorLength &&
                                 StartsWith(current, h.targetLength, h.priorCutDigest))) {
            // Cut or extended (with zeros) to the target's length, not yet written.
            appended = std::string_view(current).substr(h.targetLength);
        } else {
            // Changed by a program that ignored the lock: not ours to undo.
            RemoveCopy(copyFile, copyPath);
            return true;
        }
    }
    return RestoreTo(protocol, copyFile, copyPath, current, rollback, appended);
}

// With the protocol locked and holding `old`: replaces it by `next`.
RewriteStatus CommitRewrite(const std::string& path, NativeFile& protocol, std::string_view old,
                            std::string_view next) {
    const std::string copyPath = RollbackCopyPath(path);
    const std::string tempPath = RollbackTempPath(path);

    // The copy is written under a temporary name and renamed only when it is
    // complete and on disk, so that a copy under its final name is never half
    // written.
    CopyHeader h = HeaderFor(protocol, old, next, old);
    {
        NativeFile temp;
        RemoveFile(tempPath);
        const bool written = temp.CreateFresh(tempPath, protocol) && temp.WriteAt(0, EncodeHeader(h)) &&
                             temp.WriteAt(kHeaderSize, old) && temp.Sync();
        temp.Close();
        if (!written || !RenameReplacing(tempPath, copyPath)) {
            RemoveFile(tempPath);
            return RewriteStatus::WriteFailedRestored;  // the protocol was not touched
        }
    }
    SyncFolderOf(copyPath);

    NativeFile copyFile;
    if (copyFile.OpenExisting(copyPath) != OpenResult::Ok) {
        RemoveCopy(copyFile, copyPath);
        return RewriteStatus::WriteFailedRestored;  // still not touched
    }
    if (WriteTarget(protocol, copyFile, h, next)) {
        RemoveCopy(copyFile, copyPath);
        return RewriteStatus::Done;
    }
    // We still hold the lock, so nothing was appended, and we know the old
    // content without trusting the header we may have failed to write.
    std::string current;
    if (!ReadAll(protocol, current)) return RewriteStatus::WriteFailedPending;
    return RestoreTo(protocol, copyFile, copyPath, current, old, {}) ? RewriteStatus::WriteFailedRestored
                                                                     : RewriteStatus::WriteFailedPending;
}

bool EndsWithCrLf(std::string_view text) {
    return text.size() >= 2 && text[text.size() - 2] == '\r' && text[text.size() - 1] == '\n';
}

// Folder part (with its separator) and name part of a path.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
#ifdef _WIN32
    const std::size_t cut = path.find_last_of("\\/:");
#else
    const std::size_t cut = path.rfind('/');
#endif
    folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    name = cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string RollbackCopyPath(const std::string& path) {
    std::string folder, name;
    SplitPath(path, folder, name);
    return folder + "." + name + ".kavus-rollback";
}

std::string RollbackTempPath(const std::string& path) {
    std::string folder, name;
    SplitPath(path, folder, name);
    return folder + "." + name + ".kavus-tmp";
}

RewriteOutcome RewriteProtocolFile(const std::string& path, std::string_view content,
                                   const RewriteBase& base) {
    RewriteOutcome outcome;
    NativeFile protocol;
    const SteadyTime deadline = std::chrono::steady_clock::now() + g_lockWait;
    switch (protocol.OpenProtocol(path, !base.valid, deadline)) {
        case OpenResult::Ok:
            break;
        case OpenResult::Missing:
            outcome.status = RewriteStatus::Deleted;
            return outcome;
        case OpenResult::Busy:
            outcome.status = RewriteStatus::Locked;
            return outcome;
        case OpenResult::Failed:
            outcome.status = RewriteStatus::OpenFailed;
            return outcome;
    }
    if (!RecoverLocked(path, protocol)) {
        outcome.status = RewriteStatus::RecoveryFailed;
        return outcome;
    }
    std::string current;
    if (!ReadAll(protocol, current)) {
        outcome.status = RewriteStatus::ReadFailed;
        return outcome;
    }
    std::string_view carried;
    if (base.valid) {
        if (!StartsWith(current, base.length, base.digest)) {
            outcome.status = RewriteStatus::Changed;
            return outcome;
        }
        carried = std::string_view(current).substr(base.length);
        // The read ended inside a line that the client has been finishing
        // since: the caller holds a record of half a line, and the other half
        // would follow it as a line of its own.
        if (!carried.empty() && base.length > 0 &&
            !EndsWithCrLf(std::string_view(current).substr(0, base.length))) {
            outcome.status = RewriteStatus::Changed;
            return outcome;
        }
    }
    std::string next;
    try {
        next.reserve(content.size() + carried.size());
        next.append(content).append(carried);
        outcome.carried.assign(carried);
    } catch (const std::bad_alloc&) {
        outcome.status = RewriteStatus::WriteFailedRestored;
        return outcome;
    }
    // The same bytes again: nothing to write, and nothing to put at risk.
    outcome.status = next == current ? RewriteStatus::Done : CommitRewrite(path, protocol, current, next);
    if (outcome.status != RewriteStatus::Done) outcome.carried.clear();
    return outcome;
}

bool RecoverInterruptedRewrite(const std::string& path) {
    if (!FileExists(RollbackCopyPath(path)) && !FileExists(RollbackTempPath(path))) return true;
    NativeFile protocol;
    switch (protocol.OpenProtocol(path, false, std::chrono::steady_clock::now() + g_lockWait)) {
        case OpenResult::Ok:
            return RecoverLocked(path, protocol);
        case OpenResult::Missing:
            return true;
        default:
            return false;
    }
}

std::chrono::milliseconds ProtocolLockWait() { return g_lockWait; }

ScopedProtocolLockWait::ScopedProtocolLockWait(std::chrono::milliseconds wait) : previous_(g_lockWait) {
    g_lockWait = wait;
}
ScopedProtocolLockWait::~ScopedProtocolLockWait() { g_lockWait = previous_; }

}  // namespace kavus
