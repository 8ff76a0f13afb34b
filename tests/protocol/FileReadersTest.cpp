/*
 * Checks how the line readers cut texts and files into lines and fields. Two small subclasses
 * record what the base readers pass to their callbacks, one the lines and raw file bytes, the
 * other the split fields with an error text per line. The tests feed a text or a temporary file
 * and then compare the recording. Nothing clears a collector, so each table case builds a fresh
 * one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "platform/Text1251.h"
#include "protocol/FileReaders.h"

namespace kavus {
namespace {

using Lines = std::vector<std::string>;

class LineCollector : public CFileStringReader {
public:
    Lines lines;
    std::vector<std::string> reads;

protected:
    void OnLine(std::string_view line) override { lines.emplace_back(line); }
    void OnFileRead(std::string_view bytes) override { reads.emplace_back(bytes); }
};

class FieldCollector : public CFileCSVReader {
public:
    // Grows in step with errors: entry i of both comes from the same line, with an empty error for
    // a line that split well.
    std::vector<std::vector<std::string>> fields;
    std::vector<std::string> errors;

protected:
    void OnFields(const std::vector<std::string>& f, const std::string& splitError) override {
        fields.push_back(f);
        errors.push_back(splitError);
    }
};

TEST(FileReaders, ProcessTextCutsAtCrLfOnly) {
    struct Case {
        const char* name;
        std::string text;
        Lines lines;
    };
    // Only the CR LF pair ends a line. A lone CR or LF stays as content inside a line but is
    // trimmed at its edges: "a\n\r\nb" is cut after "a\n", which trims to "a".
    const std::vector<Case> cases = {
        {"CR LF lines", "a\r\nb\r\n", {"a", "b"}},
        {"last line without end", "a\r\nb", {"a", "b"}},
        {"LF only is one line", "a\nb\nc\n", {"a\nb\nc"}},
        {"lone CR stays inside", "a\rb\r\nc", {"a\rb", "c"}},
        {"CR before CR LF is trimmed", "a\r\r\nb", {"a", "b"}},
        {"blank lines skipped", "\r\n  \r\n\t\r\nx\r\n\r\n", {"x"}},
        {"lines trimmed", "  x \t\r\n\ty ", {"x", "y"}},
        {"only blanks", " \t\r\n\r\n \n", {}},
        {"empty", "", {}},
        {"LF CR LF", "a\n\r\nb", {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineCollector reader;
        EXPECT_TRUE(reader.ProcessText(c.text));
        EXPECT_EQ(reader.lines, c.lines);
    }
}

TEST(FileReaders, ReadFileStopsAtNulAndHandsOverRawBytes) {
    test::TempDir dir;
    // The length is given because a string built from the bare literal would end at the NUL.
    const std::string bytes("one\r\ntw\0o\r\nthree\r\n", 18);
    const std::string path = dir.Write("nul.wlg", bytes);

    LineCollector reader;
    ASSERT_TRUE(reader.ReadFile(path));
    EXPECT_EQ(reader.lines, (Lines{"one", "tw"}));
    ASSERT_EQ(reader.reads.size(), 1u);
    EXPECT_EQ(reader.reads[0], bytes);

    LineCollector empty;
    EXPECT_TRUE(empty.ReadFile(dir.Write("empty.wlg", "")));
    EXPECT_TRUE(empty.lines.empty());

    LineCollector missing;
    EXPECT_FALSE(missing.ReadFile(dir.File("missing.wlg")));
    EXPECT_TRUE(missing.reads.empty());
    EXPECT_FALSE(missing.ReadFile(dir.File("")));  // a folder is not a protocol
}

TEST(FileReaders, ReadFileTailDropsThePartialFirstLine) {
    test::TempDir dir;
    const std::string text = "first\r\nsecond\r\nthird\r\n";  // 22 bytes; "second" begins at 7
    const std::string path = dir.Write("tail.wlg", text);
    struct Case {
        const char* name;
        std::uint64_t maxBytes;
        bool wholeFile;
        Lines lines;
    };
    // The tail begins at the file size minus maxBytes and loses everything through its first CR
    // LF, even where that piece is a whole line. With 15 bytes it begins at 7, right on "second",
    // which is dropped, leaving "third".
    const std::vector<Case> cases = {
        {"more than the file", 1000, true, {"first", "second", "third"}},
        {"exactly the file", 22, true, {"first", "second", "third"}},
        {"one byte short", 21, false, {"second", "third"}},
        {"starting on a line start", 15, false, {"third"}},
        {"inside the last line", 4, false, {}},
        {"only the line end", 2, false, {}},
        {"no line end at all", 1, false, {}},
        {"nothing", 0, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineCollector reader;
        // Starts as the opposite of the expected value, so a call that leaves it unset fails the
        // check.
        bool whole = !c.wholeFile;
        ASSERT_TRUE(reader.ReadFileTail(path, c.maxBytes, whole));
        EXPECT_EQ(whole, c.wholeFile);
        EXPECT_EQ(reader.lines, c.lines);
        EXPECT_TRUE(reader.reads.empty());
    }

    // The piece dropped is the one before the first CR LF after the NUL cut too.
    LineCollector nul;
    bool whole = true;
    // The last 14 of 17 bytes begin at the LF of the first line end. The NUL cuts them to
    // "\nab\r\ncd", and dropping through the first CR LF leaves "cd".
    ASSERT_TRUE(
        nul.ReadFileTail(dir.Write("tailnul.wlg", std::string("xx\r\nab\r\ncd\0\r\nef\r\n", 17)), 14, whole));
    EXPECT_FALSE(whole);
    EXPECT_EQ(nul.lines, (Lines{"cd"}));

    LineCollector missing;
    EXPECT_FALSE(missing.ReadFileTail(dir.File("missing.wlg"), 10, whole));
    EXPECT_FALSE(whole);
}

TEST(FileReaders, CsvReaderHandsFieldsAndSplitError) {
    FieldCollector reader;
    // An open quote still yields fields, but the open one loses its last character, so "y comes
    // out empty. The error repeats the trimmed line, not the fields.
    ASSERT_TRUE(reader.ProcessText("a;b\r\n x ;\"y\r\n"));
    ASSERT_EQ(reader.fields.size(), 2u);
    EXPECT_EQ(reader.fields[0], (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(reader.errors[0], "");
    EXPECT_EQ(reader.fields[1], (std::vector<std::string>{"x", ""}));
    EXPECT_EQ(reader.errors[1], std::string("неверный формат строки [x ;\"y]"_w));
}

}  // namespace
}  // namespace kavus
