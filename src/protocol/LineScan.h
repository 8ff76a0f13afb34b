#pragma once

// One pass over a whole protocol text that finds every separator, double
// quote and line feed with vector instructions, and the lines and field
// marks read off the positions found: the readers then cut fields without
// looking at a line's bytes again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavus {

// Where the ";" and '"' of one line lie, as offsets into the trimmed line,
// in order of position.
struct LineMarks {
    // Protocol lines have five to seven separators and a few quotes; a line
    // with more keeps the first ones and says so.
    static constexpr std::size_t kCapacity = 30;
    // Eight slots to spare for the scanner's unrolled writing.
    std::uint32_t at[kCapacity + 8];
    std::uint32_t count = 0;
    // The line holds a double quote (also one past the stored marks).
    bool quotes = false;
    // Every ";" and '"' of the line is among the stored marks.
    bool complete = true;
};

// The first six fields of a line as every reader cuts them (a parsed line
// uses no more), as views of the line or, for a quoted field with doubled
// quotes, of its value kept in unquoted.
struct LineFields {
    static constexpr std::size_t kUsed = 6;
    std::string_view at[kUsed];
    std::size_t count = 0;
    std::string unquoted[kUsed];
};

enum class FieldCut {
    Cut,
    // The line ends inside an open quote: a bad line, for the general way.
    OpenQuote,
    // The marks do not hold every separator and quote of the line: the
    // fields must be cut from the line's bytes.
    Unmarked,
};

// The fields of a trimmed line read off its marks, without a look at bytes
// other than those the marks point at: a field is trimmed of blanks; a field
// that begins with a quote runs to the first separator outside quotes, every
// quote after the opening one flipping the inside, and becomes its inside
// with doubled quotes made one; what follows the last separator is one more
// field unless it is nothing at all.
FieldCut CutMarkedFields(std::string_view line, const LineMarks& marks, LineFields& out);

// CutMarkedFields over the lines of one text in order, for a reader that
// keeps the text while it reads: most lines repeat what follows the stamp on
// the line before (a presence mark repeats the activity it marks), and those
// fields, a function of those bytes alone, are then not cut again.
class MarkedFieldCutter {
public:
    FieldCut Cut(std::string_view line, const LineMarks& marks);
    const LineFields& fields() const { return fields_; }
    // The fields after the stamp are those of the line cut before.
    bool Repeated() const { return repeated_; }
    // The line cut before is gone from memory: the next line is cut in full.
    void Forget() { known_ = false; }

    // The line of text that starts at pos, taken without its scan when it
    // plainly repeats the line cut before: a digit, ";", a stamp of 12 or 14
    // digits, ";", then the very bytes that followed the stamp there, and
    // CR LF. Such a line has the same marks after its stamp, nothing to trim
    // and no earlier end. Its length with the CR LF, fields() holding its
    // status and stamp; 0, and nothing changed, for any other line.
    std::size_t TakeRepeat(std::string_view text, std::size_t pos);

private:
    LineFields fields_;
    // What followed the stamp on the last line cut in full, when its first
    // two fields were plain and its marks complete.
    std::string_view rest_;
    bool known_ = false;
    bool repeated_ = false;
};

// A quoted field (trimmed, closed) as its value: the inside, with every
// doubled quote made one in storage when it has any.
std::string_view QuotedFieldValue(std::string_view field, std::string& storage);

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
    explicit LineScanner(std::string_view text) : text_(text), next_(NextFunction()) {}

    // The next non-empty trimmed line and its marks; false at the end.
    bool Next(std::string_view& line, LineMarks& marks) { return next_(*this, line, marks); }

    // Where the line after the one taken last starts (past the end when
    // that line had no CR LF).
    std::size_t Position() const { return lineStart_; }
    // Goes on at next, the start of a line after Position() that follows a
    // LF, once the reader has taken the lines in between on its own.
    void SkipTo(std::size_t next) {
        lineStart_ = next;
        if (started_ && next <= windowEnd_) return;
        // Past the window: the next one starts there, its byte before a LF.
        started_ = true;
        windowBase_ = next;
        windowEnd_ = next;
        blocks_ = 0;
        returnBefore_ = false;
    }

private:
    // The path's own taking of a line, chosen once for the scanner's life.
    using NextLine = bool (*)(LineScanner& scanner, std::string_view& line, LineMarks& marks);
    static NextLine NextFunction();

    friend struct WindowFill;
    friend struct LineTake;

    static constexpr std::size_t kBlock = 64;
    // 2 KB of text at a time, so that what the window holds stays in the
    // first-level cache.
    static constexpr std::size_t kWindowBlocks = 32;

    std::string_view text_;
    NextLine next_;
    std::size_t lineStart_ = 0;
    // The window, one bit a byte from windowBase_ on, 64 bytes a word: every
    // ";" and '"', every '"', and every LF that follows a CR. A line's marks
    // are read off these words as it is taken, with no list of the window's
    // marks in between.
    std::uint64_t marks_[kWindowBlocks];
    std::uint64_t quotes_[kWindowBlocks];
    std::uint64_t ends_[kWindowBlocks];
    std::size_t blocks_ = 0;
    std::size_t windowBase_ = 0;
    std::size_t windowEnd_ = 0;
    // The last byte before the window was a CR.
    bool returnBefore_ = false;
    bool started_ = false;
};

}  // namespace kavus
