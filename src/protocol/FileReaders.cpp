#include "protocol/FileReaders.h"

#include <cstring>
#include <new>

#include "protocol/CsvFields.h"
#include "protocol/ProtocolRead.h"

namespace kavus {

namespace {

// The text ends at its first NUL byte.
std::string_view CutAtNul(const std::string& bytes) {
    const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
    const std::size_t length = nul == nullptr
                                   ? bytes.size()
                                   : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data());
    return std::string_view(bytes.data(), length);
}

}  // namespace

std::size_t FindLineEnd(std::string_view text, std::size_t from) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    // Looking for the LF keeps the common case to one memchr per line; a lone
    // LF inside a line only makes the search go on.
    std::size_t pos = from + 1;
    while (pos < size) {
        const void* hit = std::memchr(data + pos, '\n', size - pos);
        if (hit == nullptr) return std::string_view::npos;
        const auto lf = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        if (data[lf - 1] == '\r') return lf - 1;
        pos = lf + 1;
    }
    return std::string_view::npos;
}

bool CFileStringReader::ProcessText(std::string_view text) {
    try {
        OnTextBegin(text);
        std::size_t p = 0;
        while (p < text.size()) {
            std::size_t q = FindLineEnd(text, p);
            if (q == std::string_view::npos) q = text.size();
            const std::string_view line = TrimBlanks(text.substr(p, q - p));
            if (!line.empty()) OnLine(line);
            p = q + 2;
        }
    } catch (const std::bad_alloc&) {
        // A read that ran out of memory must not pass for a complete one.
        OnTextAbandoned();
        return false;
    }
    return true;
}

bool CFileStringReader::ReadFile(const std::string& path) {
    std::string bytes;
    bool wholeFile = true;
    if (!ReadProtocolBytes(path, kWholeProtocol, bytes, wholeFile)) return false;
    OnFileRead(bytes);
    return ProcessText(CutAtNul(bytes));
}

bool CFileStringReader::ReadFileTail(const std::string& path, std::uint64_t maxBytes, bool& wholeFile) {
    std::string bytes;
    if (!ReadProtocolBytes(path, maxBytes, bytes, wholeFile)) return false;
    std::string_view text = CutAtNul(bytes);
    if (!wholeFile) {
        // Reading began inside the file: up to the first line end is a piece
        // of a line whose start was not read.
        const std::size_t end = FindLineEnd(text, 0);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    }
    return ProcessText(text);
}

void CFileCSVReader::OnLine(std::string_view line) {
    std::vector<std::string> fields;
    std::string splitError;
    SplitCsvLine(line, fields, splitError);
    OnFields(fields, splitError);
}

}  // namespace kavus
