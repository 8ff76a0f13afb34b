#pragma once

// Reading protocol files while the client program may keep appending to them,
// and searching the protocol folder.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavus {

// Files of this length or more are refused without reading them.
inline constexpr std::uint64_t kMaxReadableFileLength = std::uint64_t{1} << 32;

// Reads the whole file. The file is opened so that other programs may go on
// reading and writing it; exactly the length found at open is read, except
// that a line its writer had not finished (the file grew meanwhile and the
// bytes read end inside a line) is left for the next read. False when it
// cannot be opened, is 4 GiB or longer, or delivers fewer bytes.
// lengthAtOpen, when given, receives that length; locked, when given, whether
// the read held a shared lock on the file all along (so that no rewrite,
// which takes the lock exclusively, ran meanwhile); lockBusy, when given,
// whether the lock was not had because someone held it all the short wait.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& out,
                                 std::uint64_t* lengthAtOpen = nullptr, bool* locked = nullptr,
                                 bool* lockBusy = nullptr);

// Reads at most the last maxBytes bytes. wholeFile is true when the file was
// not longer than maxBytes (then everything was read). Same failures.
[[nodiscard]] bool ReadFileTail(const std::string& path, std::uint64_t maxBytes, std::string& out,
                                bool& wholeFile, bool* locked = nullptr, bool* lockBusy = nullptr);

// Reads exactly the length found at open, without a lock and without
// dropping anything: for files that only the console writes.
[[nodiscard]] bool ReadFileAsIs(const std::string& path, std::string& out);
// The same for at most the first maxBytes bytes; length is the whole file's.
[[nodiscard]] bool ReadFileStartAsIs(const std::string& path, std::uint64_t maxBytes, std::string& out,
                                     std::uint64_t& length);

// What tells, without reading it, whether a file may have changed: which file
// it is, its length and the times of its last write and of its last change of
// any kind (the latter no program can set back).
struct FileStamp {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t length = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    bool SameFile(const FileStamp& other) const { return volume == other.volume && index == other.index; }
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file the name leads to; false for anything else.
[[nodiscard]] bool StampOfFile(const std::string& path, FileStamp& out);

// A file opened once for several reads of parts of it, opened and locked as
// ReadWholeFile opens it (the shared lock is held from open to destruction
// when it could be had in a short wait).
class PartReadFile {
public:
    explicit PartReadFile(const std::string& path);
    ~PartReadFile();
    PartReadFile(const PartReadFile&) = delete;
    PartReadFile& operator=(const PartReadFile&) = delete;

    bool ok() const;
    bool locked() const;
    // Whether the lock was not had because someone held it past the wait.
    bool busy() const;
    [[nodiscard]] bool Stamp(FileStamp& out) const;
    [[nodiscard]] bool Length(std::uint64_t& out) const;
    // Bytes [offset, offset + n) into out; false when the file delivers fewer.
    [[nodiscard]] bool Read(std::uint64_t offset, std::uint64_t n, std::string& out) const;
    // The same into memory of the caller's, which holds at least n bytes.
    [[nodiscard]] bool ReadInto(std::uint64_t offset, std::size_t n, char* dest) const;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// Full paths of the regular files in folderPath (a folder path that is empty
// or ends in the separator) whose names end in the extension, compared without
// regard to ASCII letter case; in the order the system lists them. An empty
// folderPath searches the current folder (paths are then bare names). False
// when the folder cannot be listed.
bool FindFilesWithExtension(const std::string& folderPath, const std::string& extension,
                            std::vector<std::string>& paths);

// FindFilesWithExtension in one listing that also tells whether any file
// ending in `alsoLookFor` lies there, and gives each found file's stamp
// (StampOfFile's) where the listing can have it cheaply: relative to the
// open folder on POSIX, on up to `threads` threads (ParallelFor's count). A
// stamp that could not be had is all zero. The strings in `paths` are
// reused: called again with the paths of the last call, a listing that
// found the same names allocates nothing, and sameAsBefore, when given,
// tells whether it found exactly the paths given, in the same order.
bool FindFilesWithStamps(const std::string& folderPath, const std::string& extension,
                         const std::string& alsoLookFor, std::vector<std::string>& paths,
                         std::vector<FileStamp>& stamps, bool& alsoFound, unsigned threads = 0,
                         bool* sameAsBefore = nullptr);

// The program file's own full path (for the help file and the default folder).
std::string ProgramFilePath();

}  // namespace kavus
