#pragma once

// A file that only this account's console writes, on this machine (a report
// cache entry): opened without following a link, and kept open only when
// what was opened is a plain file of this account that no other name leads
// to. Reads and writes go at given offsets, one system call each, so that an
// entry costs a few calls instead of a name lookup for every step.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavus {

class OwnFile {
public:
    OwnFile() = default;
    ~OwnFile();
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;

    // False when nothing is there, or what is there is a link, a folder, a
    // pipe, another account's file or one with a second name. (On Windows,
    // where the folders asked about are the account's own, the owner is not
    // looked at.)
    [[nodiscard]] bool Open(const std::string& path, bool forWriting);
    bool isOpen() const;
    // The length at open.
    std::uint64_t size() const { return size_; }
    // Exactly n bytes from offset into dest; false when the file delivers fewer.
    [[nodiscard]] bool ReadAt(std::uint64_t offset, char* dest, std::size_t n) const;
    [[nodiscard]] bool WriteAt(std::uint64_t offset, std::string_view bytes);
    // Cuts (or extends) the file to length bytes.
    [[nodiscard]] bool Truncate(std::uint64_t length);
    // False when the system reports a failure of what was written.
    [[nodiscard]] bool Close();

private:
    std::uint64_t size_ = 0;
#ifdef _WIN32
    void* h_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace kavus
