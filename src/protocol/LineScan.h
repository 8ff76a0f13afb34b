#pragma once

// One pass over a whole protocol text that finds every separator, double
// quote and line feed with vector instructions, and the lines and field
// marks read off the positions found: the readers then cut fields without
// looking at a line's bytes again.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavus {

// Where the ";" and '"' of one line lie, as offsets into the trimmed line,
// in order of position.
struct LineMarks {
    // Protocol lines have five to seven separators and a few quotes; a line
    // with more keeps the first ones and says so.
    static constexpr std::size_t kCapacity = 30;
    std::uint32_t at[kCapacity];
    std::uint32_t count = 0;
    // The line holds a double quote (also one past the stored marks).
    bool quotes = false;
    // Every ";" and '"' of the line is among the stored marks.
    bool complete = true;
};

// The instruction set the pass uses: chosen once from what the processor
// has, and switchable for tests, which compare the paths with each other.
enum class ScanPath { Scalar, Sse2, Avx2 };

namespace scan_internal {
ScanPath ActivePath();
// False, and nothing changed, when this processor lacks the path.
bool ForcePath(ScanPath path);
void ResetPath();
}  // namespace scan_internal

// The lines of a text as CFileStringReader::ProcessText cuts them: a line
// ends at the CR of a CR LF, a lone LF or CR stays inside it, each line is
// trimmed of blanks, and lines that trim to nothing are skipped.
class LineScanner {
public:
    explicit LineScanner(std::string_view text) : text_(text) {}

    // The next non-empty trimmed line and its marks; false at the end.
    bool Next(std::string_view& line, LineMarks& marks);

private:
    static constexpr std::size_t kBlock = 64;
    // 2 KB of text at a time, so that what the window holds stays in the
    // first-level cache.
    static constexpr std::size_t kWindowBlocks = 32;
    static constexpr std::size_t kWindowBytes = kWindowBlocks * kBlock;

    bool FillWindow();
    void TakeMarks(std::size_t upTo, std::size_t lineStart, std::uint32_t* found, std::size_t& count);

    std::string_view text_;
    std::size_t lineStart_ = 0;
    // The window, as offsets from windowBase_: every ";" and '"', and every
    // LF that follows a CR with, for each, how many marks and quotes of the
    // window come before it. Eight slots to spare for the unrolled writing.
    std::uint32_t marks_[kWindowBytes + 8];
    std::uint32_t ends_[kWindowBytes + 8];
    std::uint32_t marksBeforeEnd_[kWindowBytes];
    std::uint32_t quotesBeforeEnd_[kWindowBytes];
    std::size_t markCount_ = 0;
    std::size_t endCount_ = 0;
    std::size_t quoteCount_ = 0;
    // What the line in progress has taken of the window.
    std::size_t nextMark_ = 0;
    std::size_t nextEnd_ = 0;
    std::size_t quotesTaken_ = 0;
    std::size_t windowBase_ = 0;
    std::size_t windowEnd_ = 0;
    // The last byte before the window was a CR.
    bool returnBefore_ = false;
    bool started_ = false;
};

}  // namespace kavus
