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

private:
    std::string path_;
};

}  // namespace kavus
