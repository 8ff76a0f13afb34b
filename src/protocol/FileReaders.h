#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/LineScan.h"

namespace kavus {

// Position of the CR of the first CR LF whose CR lies at or after from, or
// npos: where every reader of a protocol ends a line.
std::size_t FindLineEnd(std::string_view text, std::size_t from);

// Cuts 8-bit text into CR LF lines and hands each non-empty trimmed line to
// the derived class.
class CFileStringReader {
public:
    virtual ~CFileStringReader() = default;

    // True, unless memory ran out on the way (then nothing of the text is kept).
    bool ProcessText(std::string_view text);
    bool ReadFile(const std::string& path);
    bool ReadFileTail(const std::string& path, std::uint64_t maxBytes, bool& wholeFile);

protected:
    virtual void OnLine(std::string_view line) = 0;
    // Called by ReadFile with the bytes exactly as read (before the NUL cut),
    // so that a derived class can remember what it read.
    virtual void OnFileRead(std::string_view /*bytes*/) {}
    // Called by ProcessText before the first line, with the whole text, so
    // that a derived class can size what it collects.
    virtual void OnTextBegin(std::string_view /*text*/) {}
    // Called by ProcessText when memory ran out while lines were handled: the
    // derived class drops what this text added, and the read reports false.
    virtual void OnTextAbandoned() {}
};

// The marks of the separators and quotes of line when it is the very view
// that a ProcessText on this thread is handing over right now; else nullptr.
// So a line handed on to another reader's splitting is not scanned twice.
const LineMarks* MarksOfLineInHand(std::string_view line);

// Cuts each line into ";"-separated fields with the double-quote rules.
class CFileCSVReader : public CFileStringReader {
protected:
    void OnLine(std::string_view line) override;
    virtual void OnFields(const std::vector<std::string>& fields, const std::string& splitError) = 0;
};

}  // namespace kavus
