#include "platform/FileAccess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>

#include "platform/Memory.h"
#include "platform/NativeIo.h"
#include "platform/Parallel.h"
#include "platform/WorkerPool.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#endif

namespace kavus {

namespace {

#ifdef _WIN32

class ReadHandle {
public:
    ReadHandle(const std::string& path, bool /*shareLock*/)
        : h_(CreateFileW(native::WidePath(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~ReadHandle() {
        if (ok()) CloseHandle(h_);
    }
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    // Windows has no shared lock that a rewrite would wait for.
    bool locked() const { return false; }
    bool busy() const { return false; }
    bool Length(std::uint64_t& len) const { return native::FileSize(h_, len); }
    bool ReadAt(std::uint64_t offset, char* buf, std::uint64_t n) const {
        return native::ReadFullyAt(h_, offset, buf, n);
    }
    HANDLE native() const { return h_; }

private:
    HANDLE h_;
};

#else

class ReadHandle {
public:
    // Without O_NONBLOCK, a pipe put in the place of a protocol would keep
    // the open waiting for a writer; a regular file reads the same either way.
    ReadHandle(const std::string& path, bool shareLock)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        if (fd_ >= 0 && shareLock) locked_ = ShareLock();
    }
    // Whether the lock was not had because someone held it (not because the
    // file system has no locks).
    bool busy() const { return busy_; }
    ~ReadHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    bool locked() const { return locked_; }
    bool Length(std::uint64_t& len) const { return native::FileSize(fd_, len); }
    bool ReadAt(std::uint64_t offset, char* buf, std::uint64_t n) const {
        return native::ReadFullyAt(fd_, offset, buf, n);
    }
    int native() const { return fd_; }

private:
    // A client appends each line with one write while it holds flock(LOCK_EX)
    // on its protocol, and a rewrite holds it too. A shared lock for the
    // moment of the read keeps either from being seen half done. It is not
    // waited for long: a client that keeps its lock must not stall the
    // console, and the read then goes ahead without it. Closing the file
    // releases it.
    bool ShareLock() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (::flock(fd_, LOCK_SH | LOCK_NB) == 0) return true;
            if (errno != EWOULDBLOCK && errno != EINTR) return false;
            ::usleep(1000);
        }
        busy_ = true;
        return false;
    }

    int fd_;
    bool locked_ = false;
    bool busy_ = false;
};

#endif

// Reads bytes [offset, offset + n) into out; a failed allocation is a failed read.
bool ReadRange(const ReadHandle& file, std::uint64_t offset, std::uint64_t n, std::string& out) {
    try {
        // A big buffer is still untouched after the reserve: huge pages then
        // spare most of the faults of filling it.
        out.reserve(static_cast<std::size_t>(n));
        AdviseHugePages(out.data(), static_cast<std::size_t>(n));
        out.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        out.clear();
        out.shrink_to_fit();
        return false;
    }
    if (!file.ReadAt(offset, out.data(), n)) {
        out.clear();
        return false;
    }
    return true;
}

// A file that grew while it was read may end in a line that its writer had
// not finished: what follows the last CR LF then waits for the next read.
// A file that did not grow keeps its last line, CR LF or not.
void DropUnfinishedLine(const ReadHandle& file, std::uint64_t lengthAtOpen, std::string& out) {
    if (out.size() >= 2 && out[out.size() - 2] == '\r' && out.back() == '\n') return;
    std::uint64_t lengthNow = 0;
    if (!file.Length(lengthNow) || lengthNow == lengthAtOpen) return;
    const std::size_t end = out.rfind("\r\n");
    out.resize(end == std::string::npos ? 0 : end + 2);
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& out, std::uint64_t* lengthAtOpen, bool* locked,
                   bool* lockBusy) {
    out.clear();
    if (locked) *locked = false;
    ReadHandle file(path, true);
    if (lockBusy) *lockBusy = file.busy();
    std::uint64_t len = 0;
    if (!file.ok() || !file.Length(len) || len >= kMaxReadableFileLength) return false;
    if (lengthAtOpen) *lengthAtOpen = len;
    if (!ReadRange(file, 0, len, out)) return false;
    DropUnfinishedLine(file, len, out);
    if (locked) *locked = file.locked();
    return true;
}

bool ReadFileAsIs(const std::string& path, std::string& out) {
    out.clear();
    ReadHandle file(path, false);
    std::uint64_t len = 0;
    if (!file.ok() || !file.Length(len) || len >= kMaxReadableFileLength) return false;
    return ReadRange(file, 0, len, out);
}

bool ReadFileStartAsIs(const std::string& path, std::uint64_t maxBytes, std::string& out,
                       std::uint64_t& length) {
    out.clear();
    ReadHandle file(path, false);
    if (!file.ok() || !file.Length(length)) return false;
    return ReadRange(file, 0, std::min(length, maxBytes), out);
}

bool ReadFileTail(const std::string& path, std::uint64_t maxBytes, std::string& out, bool& wholeFile,
                  bool* locked, bool* lockBusy) {
    wholeFile = false;
    out.clear();
    if (locked) *locked = false;
    ReadHandle file(path, true);
    if (lockBusy) *lockBusy = file.busy();
    std::uint64_t len = 0;
    if (!file.ok() || !file.Length(len) || len >= kMaxReadableFileLength) return false;
    if (len > maxBytes) {
        if (!ReadRange(file, len - maxBytes, maxBytes, out)) return false;
    } else {
        wholeFile = true;
        if (!ReadRange(file, 0, len, out)) return false;
    }
    DropUnfinishedLine(file, len, out);
    if (locked) *locked = file.locked();
    return true;
}

#ifdef _WIN32

namespace {

std::int64_t FileTimeValue(const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

bool StampOfHandle(HANDLE h, FileStamp& out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    out.volume = info.dwVolumeSerialNumber;
    out.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out.length = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out.modified = FileTimeValue(info.ftLastWriteTime);
    out.changed = 0;
    return true;
}

}  // namespace

bool StampOfFile(const std::string& path, FileStamp& out) {
    // No access asked for: only the attributes are read, and nobody is kept
    // from writing or deleting meanwhile.
    HANDLE h =
        CreateFileW(native::WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = StampOfHandle(h, out);
    CloseHandle(h);
    return ok;
}

#else

namespace {

std::int64_t Nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool StampOfStat(const struct stat& st, FileStamp& out) {
    if (!S_ISREG(st.st_mode)) return false;
    out.volume = static_cast<std::uint64_t>(st.st_dev);
    out.index = static_cast<std::uint64_t>(st.st_ino);
    out.length = static_cast<std::uint64_t>(st.st_size);
    out.modified = Nanoseconds(st.st_mtim);
    out.changed = Nanoseconds(st.st_ctim);
    return true;
}

}  // namespace

bool StampOfFile(const std::string& path, FileStamp& out) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && StampOfStat(st, out);
}

#endif

struct PartReadFile::Handle {
    explicit Handle(const std::string& path) : file(path, true) {}
    ReadHandle file;
};

PartReadFile::PartReadFile(const std::string& path) : handle_(std::make_unique<Handle>(path)) {}
PartReadFile::~PartReadFile() = default;

bool PartReadFile::ok() const { return handle_->file.ok(); }
bool PartReadFile::locked() const { return handle_->file.locked(); }
bool PartReadFile::busy() const { return handle_->file.busy(); }
bool PartReadFile::Length(std::uint64_t& out) const { return ok() && handle_->file.Length(out); }

bool PartReadFile::Stamp(FileStamp& out) const {
    if (!ok()) return false;
#ifdef _WIN32
    return StampOfHandle(handle_->file.native(), out);
#else
    struct stat st;
    return ::fstat(handle_->file.native(), &st) == 0 && StampOfStat(st, out);
#endif
}

bool PartReadFile::Read(std::uint64_t offset, std::uint64_t n, std::string& out) const {
    out.clear();
    return ok() && ReadRange(handle_->file, offset, n, out);
}

bool PartReadFile::ReadInto(std::uint64_t offset, std::size_t n, char* dest) const {
    return ok() && handle_->file.ReadAt(offset, dest, n);
}

namespace {

bool EndsWithNoCase(std::string_view name, std::string_view ext) {
    if (name.size() < ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        char a = name[name.size() - ext.size() + i];
        char b = ext[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

bool FindFilesWithExtension(const std::string& folderPath, const std::string& extension,
                            std::vector<std::string>& paths) {
    paths.clear();
#ifdef _WIN32
    WIN32_FIND_DATAW data;
    const std::wstring pattern = native::WidePath(folderPath + "*" + extension);
    HANDLE h = FindFirstFileW(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // A name with a character Windows-1251 lacks could not be opened by
        // the path it would get ('?' in its place): it is no protocol of ours.
        const std::string name = native::Narrow(data.cFileName);
        if (name.find('?') != std::string::npos) continue;
        if (EndsWithNoCase(name, extension)) paths.push_back(folderPath + name);
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return true;
#else
    DIR* dir = ::opendir(folderPath.empty() ? "." : folderPath.c_str());
    if (!dir) return false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || !EndsWithNoCase(name, extension)) continue;
        std::string full = folderPath + name;
        // The listing says what most entries are; only links and file systems
        // that do not tell need a stat. A link counts when it leads to a file,
        // and also when it leads nowhere: its row then says that the protocol
        // could not be read, as for any other unreadable protocol, instead of
        // the user vanishing from the panel.
        if (e->d_type != DT_REG) {
            struct stat st;
            if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
            if (::stat(full.c_str(), &st) != 0) {
                struct stat link;
                if (::lstat(full.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) continue;
            } else if (!S_ISREG(st.st_mode)) {
                continue;
            }
        }
        paths.push_back(std::move(full));
    }
    ::closedir(dir);
    return true;
#endif
}

#ifndef _WIN32

namespace {

// One read of the folder's entries, and the stats of the plain files among
// them, which helpers take while the listing reads on.
struct ListedBatch {
    static constexpr std::size_t kBytes = 4096;
    static constexpr std::size_t kMost = kBytes / 16;
    alignas(8) char bytes[kBytes];
    std::size_t count = 0;        // plain files to stat
    std::uint16_t nameAt[kMost];  // their names in bytes
    std::size_t pathAt[kMost];    // and their places in the listing
    FileStamp stamps[kMost];
};

// The folder open for listing. On Linux its entries are read straight into
// a batch; elsewhere their names are copied there.
class ListedFolder {
public:
    explicit ListedFolder(const std::string& folderPath) {
        const char* path = folderPath.empty() ? "." : folderPath.c_str();
#ifdef __linux__
        fd_ = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
#else
        dir_ = ::opendir(path);
        fd_ = dir_ ? ::dirfd(dir_) : -1;
#endif
    }
    ~ListedFolder() {
#ifdef __linux__
        if (fd_ >= 0) ::close(fd_);
#else
        if (dir_) ::closedir(dir_);
#endif
    }
    ListedFolder(const ListedFolder&) = delete;
    ListedFolder& operator=(const ListedFolder&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Calls take(name, type, where the name lies in batch.bytes) for the
    // entries of the next read; false at the folder's end.
    template <class Take>
    bool ReadSome(ListedBatch& batch, Take&& take) {
#ifdef __linux__
        const ssize_t got = ::getdents64(fd_, batch.bytes, ListedBatch::kBytes);
        if (got <= 0) return false;
        for (std::size_t p = 0; p < static_cast<std::size_t>(got);) {
            const auto* e = reinterpret_cast<const struct dirent64*>(batch.bytes + p);
            take(e->d_name, e->d_type, static_cast<std::uint16_t>(p + offsetof(struct dirent64, d_name)));
            p += e->d_reclen;
        }
        return true;
#else
        std::size_t used = 0, taken = 0;
        bool any = false;
        while (used + NAME_MAX + 1 <= ListedBatch::kBytes && taken < ListedBatch::kMost) {
            const dirent* e = ::readdir(dir_);
            if (!e) break;
            any = true;
            const std::size_t n = std::strlen(e->d_name);
            std::memcpy(batch.bytes + used, e->d_name, n + 1);
            take(batch.bytes + used, e->d_type, static_cast<std::uint16_t>(used));
            used += n + 1;
            ++taken;
        }
        return any;
#endif
    }

private:
    int fd_ = -1;
#ifndef __linux__
    DIR* dir_ = nullptr;
#endif
};

// Whether path is folder followed by name.
bool IsFolderAndName(const std::string& path, const std::string& folder, const char* name, std::size_t n) {
    return path.size() == folder.size() + n && std::memcmp(path.data() + folder.size(), name, n) == 0 &&
           path.compare(0, folder.size(), folder) == 0;
}

}  // namespace

#endif

bool FindFilesWithStamps(const std::string& folderPath, const std::string& extension,
                         const std::string& alsoLookFor, std::vector<std::string>& paths,
                         std::vector<FileStamp>& stamps, bool& alsoFound, unsigned threads,
                         bool* sameAsBefore) {
    stamps.clear();
    alsoFound = false;
    if (sameAsBefore) *sameAsBefore = false;
#ifdef _WIN32
    // The listing's times are not the handle's identity: the rows stamp
    // their files themselves.
    (void)threads;
    std::vector<std::string> also;
    if (!FindFilesWithExtension(folderPath, extension, paths)) return false;
    stamps.assign(paths.size(), FileStamp{});
    if (!FindFilesWithExtension(folderPath, alsoLookFor, also)) return false;
    alsoFound = !also.empty();
    return true;
#else
    ListedFolder folder(folderPath);
    if (!folder.ok()) {
        paths.clear();
        return false;
    }
    const int fd = folder.fd();
    // One thread's stats wait on the kernel's name lookup one after another.
    // Mostly the folder holds the names of the last listing (the paths
    // given): the pool's threads stamp those at once, beside the listing,
    // so that the stats cost hardly more than the listing itself. A name
    // that the listing finds anew is stamped from its batch as soon as that
    // is read. Either way each stamp is taken during the call, which is all
    // that a caller that compares it with what it read can rely on. A stat
    // costs about four times what listing its entry does, whatever the
    // folder's size, so five helpers keep up with the listing; more only add
    // threads that a busy machine may hold up while the refresh waits for
    // them (measured: the same time on a quiet machine, a third less on a
    // busy one). At most one helper per 64 files of the last listing, so
    // that a small folder wakes few.
    constexpr std::size_t kMostHelpers = 5;
    const std::size_t helpers = std::min({static_cast<std::size_t>(ResolveThreadCount(threads) - 1),
                                          std::max<std::size_t>(1, paths.size() / 64), kMostHelpers});

    // While the threads run, paths stays as given (they read it); what the
    // listing finds in place of a name there is kept aside until the end.
    const std::size_t given = paths.size();
    const std::size_t prefix = folderPath.size();
    std::vector<FileStamp> early;
    std::vector<std::size_t> fromEarly;  // listed names whose early stamp counts
    std::string renamedBytes;            // the names found in place of others
    struct Renamed {
        std::size_t at, from, size;
    };
    std::vector<Renamed> renamed;
    std::deque<ListedBatch> batches;  // stays where it is while it grows
    try {
        early.resize(given);
        fromEarly.reserve(given);
    } catch (const std::bad_alloc&) {
        paths.clear();
        return false;
    }
    std::atomic<std::size_t> nextEarly{0};
    std::mutex m;
    std::condition_variable ready;
    std::vector<ListedBatch*> queue;
    std::size_t next = 0;
    bool listed = false;
    bool failed = false;
    bool same = true;
    std::size_t n = 0;

    const auto list = [&] {
        try {
            for (;;) {
                ListedBatch& batch = batches.emplace_back();
                batch.count = 0;
                const bool more =
                    folder.ReadSome(batch, [&](const char* name, unsigned char type, std::uint16_t nameAt) {
                        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
                        const bool wanted = EndsWithNoCase(name, extension);
                        const bool other = !wanted && !alsoFound && EndsWithNoCase(name, alsoLookFor);
                        if (!wanted && !other) return;
                        FileStamp stamp;
                        const std::size_t len = std::strlen(name);
                        // Mostly the strings of the last listing hold the
                        // same names already.
                        const bool kept = n < given && IsFolderAndName(paths[n], folderPath, name, len);
                        // The rules of FindFilesWithExtension, the stat taken
                        // relative to the folder, which spares the walk along the
                        // folder's path. The listing says what most entries are;
                        // links and entries it does not type are stamped here.
                        if (type != DT_REG) {
                            if (type != DT_LNK && type != DT_UNKNOWN) return;
                            struct stat st;
                            const bool statted = ::fstatat(fd, name, &st, 0) == 0;
                            if (!statted) {
                                struct stat link;
                                if (::fstatat(fd, name, &link, AT_SYMLINK_NOFOLLOW) != 0 ||
                                    !S_ISLNK(link.st_mode))
                                    return;
                            } else if (!S_ISREG(st.st_mode)) {
                                return;
                            }
                            if (other) {
                                alsoFound = true;
                                return;
                            }
                            if (!statted || !StampOfStat(st, stamp)) stamp = FileStamp{};
                        } else if (other) {
                            alsoFound = true;
                            return;
                        } else if (kept) {
                            fromEarly.push_back(n);
                        } else {
                            batch.nameAt[batch.count] = nameAt;
                            batch.pathAt[batch.count] = n;
                            ++batch.count;
                        }
                        stamps.push_back(stamp);
                        if (!kept) {
                            same = false;
                            renamed.push_back(Renamed{n, renamedBytes.size(), len});
                            renamedBytes.append(name, len);
                        }
                        ++n;
                    });
                if (batch.count > 0) {
                    {
                        const std::lock_guard<std::mutex> lock(m);
                        queue.push_back(&batch);
                    }
                    ready.notify_one();
                }
                if (!more) break;
            }
        } catch (const std::exception&) {
            failed = true;  // no memory for the listing
        }
        {
            const std::lock_guard<std::mutex> lock(m);
            listed = true;
        }
        ready.notify_all();
    };
    const auto stampName = [](int at, const char* name) {
        struct stat st;
        FileStamp stamp;
        if (::fstatat(at, name, &st, 0) != 0 || !StampOfStat(st, stamp)) stamp = FileStamp{};
        return stamp;
    };
    const auto stampBatch = [&stampName](int at, ListedBatch& batch) {
        for (std::size_t j = 0; j < batch.count; ++j)
            batch.stamps[j] = stampName(at, batch.bytes + batch.nameAt[j]);
    };
    // The next few names of the last listing; false when none is left.
    const auto stampEarly = [&](int at) {
        constexpr std::size_t kStep = 32;
        const std::size_t from = nextEarly.fetch_add(kStep, std::memory_order_relaxed);
        if (from >= given) return false;
        for (std::size_t k = from; k < std::min(given, from + kStep); ++k) {
            // Only a name in this folder: what the listing finds is nothing else.
            const std::string& path = paths[k];
            if (path.size() > prefix && path.compare(0, prefix, folderPath) == 0 &&
                path.find('/', prefix) == std::string::npos)
                early[k] = stampName(at, path.c_str() + prefix);
        }
        return true;
    };
    std::atomic<bool> listerTaken{false};
    const std::function<void()> work = [&] {
        // Whoever comes first lists; everyone stamps, each through a handle
        // of its own on the same folder: threads that share one count its
        // uses on one cache line, for every stat.
        if (!listerTaken.exchange(true)) list();
        const int own = ::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int at = own >= 0 ? own : fd;
        while (stampEarly(at)) {
        }
        for (;;) {
            ListedBatch* batch = nullptr;
            {
                std::unique_lock<std::mutex> lock(m);
                ready.wait(lock, [&] { return next < queue.size() || listed; });
                if (next == queue.size()) break;
                batch = queue[next++];
            }
            stampBatch(at, *batch);
        }
        if (own >= 0) ::close(own);
    };
    SharedWorkerPool().Run(helpers, work);
    if (failed) {
        paths.clear();
        stamps.clear();
        return false;
    }
    for (const ListedBatch& batch : batches)
        for (std::size_t j = 0; j < batch.count; ++j) stamps[batch.pathAt[j]] = batch.stamps[j];
    for (const std::size_t k : fromEarly) {
        // A plain file by the listing that its early stat did not find so:
        // replaced meanwhile, stamped again.
        const FileStamp& stamp = early[k];
        stamps[k] = stamp.volume != 0 || stamp.index != 0 ? stamp : stampName(fd, paths[k].c_str() + prefix);
    }
    try {
        for (const Renamed& r : renamed) {
            const std::string_view name(renamedBytes.data() + r.from, r.size);
            if (r.at < paths.size())
                paths[r.at].assign(folderPath).append(name);
            else
                paths.emplace_back(folderPath).append(name);
        }
    } catch (const std::bad_alloc&) {
        paths.clear();
        stamps.clear();
        return false;
    }
    if (n != paths.size()) {
        same = false;
        paths.resize(n);
    }
    if (sameAsBefore) *sameAsBefore = same;
    return true;
#endif
}

std::string ProgramFilePath() {
#ifdef _WIN32
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return n > 0 && n < MAX_PATH ? native::Narrow(std::wstring_view(buf, n)) : std::string();
#else
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
#endif
}

}  // namespace kavus
