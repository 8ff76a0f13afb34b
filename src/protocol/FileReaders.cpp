#include "protocol/FileReaders.h"

#include <cstring>
#include <new>

#include "platform/Memory.h"
#include "protocol/CsvFields.h"
#include "protocol/ProtocolRead.h"

namespace kavus {

namespace {

std::string_view CutAtNul(const std::string& bytes) {
    return std::string_view(bytes.data(), TextLength(bytes));
}

// The line a ProcessText on this thread is handing over, and its marks.
struct LineInHand {
    std::string_view line;
    LineMarks marks;
};

thread_local const LineInHand* tLineInHand = nullptr;

}  // namespace

const LineMarks* MarksOfLineInHand(std::string_view line) {
    const LineInHand* const hand = tLineInHand;
    return hand != nullptr && line.data() == hand->line.data() && line.size() == hand->line.size() &&
                   line.data() != nullptr
               ? &hand->marks
               : nullptr;
}

std::size_t FindLineEnd(std::string_view text, std::size_t from) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    // Looking for the LF keeps the common case to one byte search per line; a lone
    // LF inside a line only makes the search go on.
    std::size_t pos = from + 1;
    while (pos < size) {
        const char* hit = FindByte(data + pos, size - pos, '\n');
        if (hit == nullptr) return std::string_view::npos;
        const auto lf = static_cast<std::size_t>(hit - data);
        if (data[lf - 1] == '\r') return lf - 1;
        pos = lf + 1;
    }
    return std::string_view::npos;
}

bool CFileStringReader::ProcessText(std::string_view text) {
    // A handler may read another text on the way (the outer line stays in
    // hand again when it returns).
    LineInHand hand;
    const LineInHand* const outer = tLineInHand;
    struct Restore {
        const LineInHand* outer;
        ~Restore() { tLineInHand = outer; }
    } restore{outer};
    try {
        OnTextBegin(text);
        LineScanner scanner(text);
        while (scanner.Next(hand.line, hand.marks)) {
            tLineInHand = &hand;
            OnLine(hand.line);
            tLineInHand = outer;
        }
    } catch (const std::bad_alloc&) {
        // A read that ran out of memory must not pass for a complete one.
        tLineInHand = outer;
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
