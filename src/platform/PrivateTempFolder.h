#pragma once

#include <string>

namespace kavus {

// A new folder under the system's temporary folder that only this user may
// enter, for files a library insists on writing by name; removed with
// everything in it when the object goes.
class PrivateTempFolder {
public:
    PrivateTempFolder();
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // False when no folder could be made.
    bool ok() const { return !path_.empty(); }
    // The folder with a trailing separator; empty when not ok.
    const std::string& Path() const { return path_; }
    // The same folder spelt for a C library that takes names as narrow
    // strings. On Windows such a library reads them in the ANSI code page or
    // as UTF-8, which agree on ASCII only: the folder's short name stands in
    // for a long one with other letters (a profile named in Cyrillic).
    // Empty when there is no such spelling.
    const std::string& NarrowPath() const { return narrowPath_; }

private:
    std::string path_;
    std::string narrowPath_;
    int unfinished_ = -1;
};

}  // namespace kavus
