#pragma once

// A file that a report or a picture is written into, under a name that the
// person chose: the system calls of creating, emptying and writing it.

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
    // nullptr on failure, with error set to the system's error number
    // (EWOULDBLOCK: held by another writer; ELOOP: another account's link).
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
    int fd_;
#endif
    bool failed_ = false;
};

}  // namespace kavus
