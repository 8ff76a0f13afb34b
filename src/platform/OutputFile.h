#pragma once

// A file that a report or a picture is written into, under a name that the
// person chose: the system calls of creating, emptying and writing it. And
// the two ways the console writes files of its own (the edit history's
// backups and log), through the wide calls on Windows like every other path.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kavus {

class OutputFile {
public:
    // Creates the file, or empties an existing one once it is ours to write:
    // another writer that holds it locked makes the creation fail with the
    // file as it was. A symbolic link at the name is followed only when it is
    // the person's own: in a folder that others may write, a link that
    // another account made there may lead to any file of the person. A pipe
    // planted at the name fails at once instead of waiting for a reader.
    // On Windows every symbolic link, junction or other reparse point at the
    // name is refused: who made one cannot be told as simply, and any
    // account may make a junction.
    // nullptr on failure, with error set to the system's error number
    // (EWOULDBLOCK: held by another writer; ELOOP: another account's link,
    // or on Windows a reparse point).
    // A file at the name that has further names (a hard link), or on POSIX
    // one that another account owns, is not written into: whoever made it
    // would read the report through the other name. The bytes then go into
    // a new file beside it, which Close renames over the name.
    [[nodiscard]] static std::unique_ptr<OutputFile> Create(const std::string& path, int& error);

    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False from the first failed write on.
    [[nodiscard]] bool Write(std::string_view bytes);
    [[nodiscard]] bool Close();

private:
#ifdef _WIN32
    explicit OutputFile(void* handle) : h_(handle) {}
    void* h_;
#else
    explicit OutputFile(int fd) : fd_(fd) {}
    // Disk space taken ahead of a large file's writes, cut back to what was
    // written when the file is closed.
    void Reserve(std::uint64_t end);
    void Unreserve();
    int fd_;
    bool mayReserve_ = false;  // a regular file of ours that we write from its start
    bool reservedAny_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t reserved_ = 0;
#endif
    bool failed_ = false;
    // The file's note as unfinished until it is closed.
    int unfinished_ = -1;
    // The new file's name and the name it takes on Close, when the file at
    // the name was not to be written into.
    std::string fresh_;
    std::string target_;
};

// A new file with the bytes, made only where nothing has the name (not even
// a link), flushed, and removed again when it could not be written whole.
[[nodiscard]] bool WriteNewFile(const std::string& path, std::string_view bytes);

// Whether path names a plain file, not a link, that this account owns and
// that no other name leads to: nobody else put it there, and nobody reads
// through another name what is written into it. (On Windows, where the
// folders asked about are the account's own, the owner is not looked at.)
[[nodiscard]] bool IsOwnSingleFile(const std::string& path);

// Appends the bytes at the end of the file, which is made when missing.
[[nodiscard]] bool AppendToFile(const std::string& path, std::string_view bytes);

}  // namespace kavus
