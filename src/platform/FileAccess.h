#pragma once

// Reading protocol files while the client program may keep appending to them,
// and searching the protocol folder.

#include <cstdint>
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
// which takes the lock exclusively, ran meanwhile).
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& out, std::uint64_t* lengthAtOpen = nullptr,
                                 bool* locked = nullptr);

// Reads at most the last maxBytes bytes. wholeFile is true when the file was
// not longer than maxBytes (then everything was read). Same failures.
[[nodiscard]] bool ReadFileTail(const std::string& path, std::uint64_t maxBytes, std::string& out,
                                bool& wholeFile, bool* locked = nullptr);

// Reads exactly the length found at open, without a lock and without
// dropping anything: for files that only the console writes.
[[nodiscard]] bool ReadFileAsIs(const std::string& path, std::string& out);

// Full paths of the regular files in folderPath (a folder path that is empty
// or ends in the separator) whose names end in the extension, compared without
// regard to ASCII letter case; in the order the system lists them. An empty
// folderPath searches the current folder (paths are then bare names). False
// when the folder cannot be listed.
bool FindFilesWithExtension(const std::string& folderPath, const std::string& extension,
                            std::vector<std::string>& paths);

// The program file's own full path (for the help file and the default folder).
std::string ProgramFilePath();

}  // namespace kavus
