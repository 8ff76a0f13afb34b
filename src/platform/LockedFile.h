#pragma once

// The system calls of a protocol rewrite, in one place for both systems: a
// file opened for writing under the lock that appending clients take, and
// the few operations on names that go with it. What the bytes mean is the
// business of protocol/.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kavus {

// Link: the name is a symbolic link or another reparse point, or the file has
// a second name (a hard link); never opened for writing (what it leads to may
// lie outside the protocol folder).
enum class OpenResult { Ok, Missing, Busy, Failed, Link };

class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile() { Close(); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // Opens the file for reading and writing and holds the clients' lock on
    // it: flock(LOCK_EX) on POSIX, a handle that denies others write access on
    // Windows. Retries while the lock is taken, until the deadline (Busy).
    // Only a regular file opens, never through a link in the last part of
    // the name; `create` makes a missing one.
    [[nodiscard]] OpenResult OpenLocked(const std::string& path, bool create,
                                        std::chrono::steady_clock::time_point deadline);
    // A new file that did not exist (never through a link), readable and
    // writable by its owner only, and held so that HeldByLiveWriter tells
    // others that its maker is still at work on it.
    [[nodiscard]] bool CreateFresh(const std::string& path, const LockedFile& modeOf);
    // A file of our own for scratch data: created like CreateFresh, and its
    // name is gone at once (POSIX) or when it is closed (Windows), so that
    // nothing is left behind by a killed process.
    [[nodiscard]] bool CreateScratch(const std::string& path);
    // For reading only, without the clients' lock, never through a link.
    [[nodiscard]] OpenResult OpenForReading(const std::string& path);
    // An existing file for reading and writing, never through a link.
    [[nodiscard]] OpenResult OpenExisting(const std::string& path);

    [[nodiscard]] bool Size(std::uint64_t& size) const;
    [[nodiscard]] bool ReadAt(std::uint64_t offset, char* buf, std::uint64_t n) const;
    [[nodiscard]] bool WriteAt(std::uint64_t offset, std::string_view bytes);
    [[nodiscard]] bool Truncate(std::uint64_t length);
    [[nodiscard]] bool Sync();
    // Which file this is, whatever its name.
    [[nodiscard]] bool Identity(std::uint64_t& volume, std::uint64_t& index) const;
    void Close();

private:
#ifdef _WIN32
    [[nodiscard]] bool Seek(std::uint64_t offset) const;
    HANDLE h_ = INVALID_HANDLE_VALUE;
#else
    // A regular file at the name itself, opened with access (O_RDONLY or
    // O_RDWR); a FIFO there must not block the open.
    [[nodiscard]] OpenResult OpenRegular(const std::string& path, int access);
    int fd_ = -1;
#endif
};

#ifdef _WIN32
// What an opened name is, from its attributes: Link for any reparse point
// (a symbolic link, a junction, a mount point), Failed for a folder, else Ok.
OpenResult KindOfAttributes(DWORD attributes);
#endif

// Whether the file at the name is held by the process that made it with
// CreateFresh and that is still running.
bool HeldByLiveWriter(const std::string& path);
// Whether anything has the name (a link counts, whatever it leads to).
bool PathExists(const std::string& path);
// Whether the name is a regular file itself, not a link, folder or pipe.
bool IsPlainFile(const std::string& path);
// Whether the name leads to a folder (through a link, as a listing of it
// goes); on Windows also one deeper than MAX_PATH.
bool IsFolder(const std::string& path);
// True also when there was nothing to remove.
[[nodiscard]] bool RemoveFile(const std::string& path);
[[nodiscard]] bool RenameReplacing(const std::string& from, const std::string& to);
// Makes a rename or removal in the path's folder durable, where the file
// system allows it.
void SyncFolderOf(const std::string& path);
// Which file the name means now (the identity of LockedFile::Identity).
[[nodiscard]] bool PathIdentity(const std::string& path, std::uint64_t& volume, std::uint64_t& index);

}  // namespace kavus
