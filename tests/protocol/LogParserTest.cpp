/*
 * Checks that the log parser gives the same records and error text whichever way a protocol
 * reaches it. Single lines go through the direct handler and through splitting into owned fields,
 * and both results must match. Loads from a file start from nothing, hand the error text to the
 * caller and leave a fingerprint of the bytes; direct reads add to what is there and leave none. A
 * text parsed in pieces by several threads must equal the same text parsed by one. Two subclasses
 * open the protected handlers and make memory run out at a chosen line.
 */
#include <gtest/gtest.h>

#include <new>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/ProtoLines.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "platform/ContentDigest.h"
#include "platform/Text1251.h"
#include "protocol/CsvFields.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolRead.h"

namespace kavus {
namespace {

using namespace std::string_literals;
using test::Local;

// Opens the line handlers to the tests.
class ProbeParser : public CLogParser {
public:
    using CLogParser::OnFields;
    using CLogParser::OnLine;
};

// Runs out of memory while handling the given line of a text.
class StarvedParser : public CLogParser {
public:
    // Lines count from one. The count runs on over all reads of the object and is compared for
    // equality, so memory runs out once per parser.
    explicit StarvedParser(int failingLine) : failingLine_(failingLine) {}

protected:
    void OnLine(std::string_view line) override {
        CLogParser::OnLine(line);
        // Thrown after the base has handled the line, so its record or error text is already
        // stored and the failing read has something to take back.
        if (++lines_ == failingLine_) throw std::bad_alloc();
    }

private:
    int failingLine_;
    int lines_ = 0;
};

// Makes an owned string, so that the expected texts can be joined with +.
std::string W(std::string_view cp1251) { return std::string(cp1251); }

// The three texts below end in an open bracket that each expected text fills and closes. This one
// has none, so its users add " [" themselves.
const std::string kTooFew = W("неверный формат строки: недостаточно полей"_w);
const std::string kBadStatus = W("неверный формат строки: неверное значение статуса: ["_w);
const std::string kBadDate = W("неверный формат строки: неверный формат даты: ["_w);
const std::string kBadLine = W("неверный формат строки ["_w);

TEST(LogParserLines, FastPathMatchesGeneralPath) {
    // These go straight to the handler, past the cutting at CR LF, so one of them can hold a CR LF
    // inside a field. They cover quotes left open, doubled or out of place, numbers beyond 64
    // bits, a stamp of 13 digits, and "2024 3 5093000", which has the right 14 characters but
    // blanks among them.
    const std::vector<std::string> lines = {
        "1;20240305093000;User1;Alpha;Design;3;",
        "1;20240305093000;User1;Alpha;Design;3",
        "2;202403050930;u;p;t",
        "3;20240305093000;u;p;t;4;x;y;z;",
        "3;20240305093000;u;p;t;4;\"x",
        "1 ; 20240305093000 ;\tu\t; p ; t ; 2 ",
        "1;20240305093000;;;;",
        "1;20240305093000;;;",
        "1;20240305093000;u;p",
        ";;;;;",
        ";",
        "x",
        "0;20240305093000;u;p;t",
        "2abc;20240305093000;u;p;t;1abc",
        "+1;20240305093000;u;p;t;+2",
        "  -1;20240305093000;u;p;t",
        "99999999999999999999;20240305093000;u;p;t",
        "1;20240305093000;u;p;t;99999999999999999999",
        "1;20240305093000;u;p;t;-1",
        "1;2024030509300;u;p;t",
        "1;20241305093000;u;p;t",
        "1;202403052460;u;p;t",
        "1;202403052360;u;p;t",
        "1;2024 3 5093000;u;p;t",
        "1;19690101000000;u;p;t;1",
        "1;30010101030000;u;p;t;1",
        "1;20240230120000;u;p;t",
        "1;20240305093000;a\rb;c\nd;e\r\nf",
        "1;20240305093000;\"a;b\";\"q\"\"r\";t",
        "1;20240305093000;u;p;\"t",
        "1;\"2024030509300",
        "\"1\";\"20240305093000\";u;p;t",
        "1;20240305093000;u; \"p;q\";t;3",
        W("1;20240305093000;Иванов;Альфа;Проектирование;3;"_w),
        W("5;20240305093000;Иванов;\"Бета;Гамма\";Отчёт;3;"_w),
        W("1;20240305093000;Иванов;\"ООО \"\"Ромашка\"\"\";Выезд;4;"_w),
        "1;20240305093000;\"a\"\"b\";\"c;d\";\"e\"",
        "1;20240305093000;\"u\" x;p;t",
        "1;20240305093000;\"\";p;t",
        "1;20240305093000;\" a \";p;t",
        "1;20240305093000;\"a\"\"\";p;t",
        "1;20240305093000;u;p;t;\"3\"",
        "1;20240305093000;u;p;t;3;\"x;y\";\"z\"",
        "1;20240305093000;u;p;t;3;x;\"y",
        "1;20240305093000;u;p;t;3;\"",
        "1;20240305093000;\"a;b\"",
        "1;20240305093000;\"a\"b\"c;p;t",
        "1;20240305093000;u\";p;t",
        "1;20240305093000;abcdefg\";p;t",
        "1;20240305093000;abcdefgh;ijklmno\";t",
        ";;;;;;;;;;;;;;;;",
        "1;20240305093000;abcdefgh;ijklmnop;qrstuvwx;1",
        "1;202403050930;;;",
    };
    // Both parsers gather results over the whole table and are compared in full after every line,
    // so a difference shows under the trace of the line that caused it. ASSERT stops there,
    // because the gathered results would differ on all later lines too.
    ProbeParser fast;
    ProbeParser general;
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        fast.OnLine(line);
        std::vector<std::string> fields;
        std::string splitError;
        SplitCsvLine(line, fields, splitError);
        general.OnFields(fields, splitError);
        ASSERT_EQ(fast.records, general.records);
        ASSERT_EQ(fast.errorText, general.errorText);
    }
    // Two parsers that reject everything would agree as well, so the table must also have produced
    // records.
    EXPECT_GT(fast.records.size(), 10u);
}

TEST(LogParserLines, FastPathMatchesGeneralPathOnRandomLines) {
    // Lines glued from the pieces that matter to splitting and parsing.
    const std::vector<std::string> pieces = {
        ";",
        ";",
        ";",
        "\"",
        "\"\"",
        " ",
        "\t",
        "1",
        "2",
        "3",
        "-1",
        "20240305093000",
        "202403050930",
        "2024030509300",
        "19690101000000",
        "abc",
        W("Иванов"_w),
        "a;b",
        "\r",
        "\n",
    };
    // The fixed seed repeats the same lines on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(1251);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 24);
    ProbeParser fast;
    ProbeParser general;
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        for (int k = length(random); k > 0; --k) line += pieces[pick(random)];
        // Some lines start like good ones, so that the fields past the stamp get exercised.
        if (n % 2 == 0) line = "1;20240305093000;" + line;
        // The reader hands over lines that are trimmed and not blank, and the handler is given the
        // same here. A CR and LF glued next to each other inside the line stay, since nothing cuts
        // this text.
        line = std::string(TrimBlanks(line));
        if (line.empty()) continue;
        SCOPED_TRACE(line);
        fast.OnLine(line);
        std::vector<std::string> fields;
        std::string splitError;
        SplitCsvLine(line, fields, splitError);
        general.OnFields(fields, splitError);
        // Only the counts, the last record and the error length are compared per line. Comparing
        // everything gathered so far for each of 20000 lines would cost more with every line; the
        // full error text is compared once after the loop.
        ASSERT_EQ(fast.records.size(), general.records.size());
        if (!fast.records.empty()) {
            ASSERT_EQ(fast.records.back(), general.records.back());
        }
        ASSERT_EQ(fast.errorText.size(), general.errorText.size());
    }
    EXPECT_EQ(fast.errorText, general.errorText);
    EXPECT_GT(fast.records.size(), 1000u);
}

struct LoadCase {
    const char* name;
    std::string text;
    // Only the number of records is checked, while the error text has to match exactly.
    std::size_t records;
    std::string errors;
};

TEST(LogParserLoad, ErrorTextTable) {
    // A message about bad fields rebuilds the line from them, each followed by a semicolon and
    // quoted again where needed, so 4;x is reported as [4;x;]. The message about an open quote
    // repeats the raw line. One line can give both: 1;"abc is reported raw, then its open field
    // loses the last character and the line fails again as [1;ab;]. An open quote in the last
    // field of a complete line is reported too, yet the record is kept.
    const std::vector<LoadCase> cases = {
        {"empty file", "", 0, ""},
        {"only blank lines", "\r\n  \r\n\t\r\n", 0, ""},
        {"only bad lines", "0;20240305093000;u;p;t\r\n1;2024;u;p;t\r\n", 0,
         kBadStatus + "0] [0;20240305093000;u;p;t;]\r\n" + kBadDate + W("2024] (не 12 и не 14 символов)"_w) +
             " [1;2024;u;p;t;]\r\n"},
        {"too few fields quoted again", "\"x;y\";\"q\"\"r\";z\r\n", 0,
         kTooFew + " [\"x;y\";\"q\"\"r\";z;]\r\n"},
        {"unterminated quote that still parses", "1;20240305093000;u;p;\"t\r\n", 1,
         kBadLine + "1;20240305093000;u;p;\"t]\r\n"},
        {"unterminated quote that fails too", "1;\"abc\r\n", 0,
         kBadLine + "1;\"abc]\r\n" + kTooFew + " [1;ab;]\r\n"},
        {"date out of range does not stop the read", "1;19690101000000;u;p;t\r\n2;20240305100000;u;p;t\r\n",
         1,
         kBadDate + W("19690101000000]. Дата вне допустимого диапазона"_w) +
             " [1;19690101000000;u;p;t;]\r\n"},
        {"good and bad lines in file order",
         "1;20240305093000;u;p;t\r\n4;x\r\n3;20240305094000;u;p;t\r\n;\r\n", 2,
         kTooFew + " [4;x;]\r\n" + kTooFew + " [;]\r\n"},
    };
    test::TempDir dir;
    CLogParser parser;  // one parser for all: every load starts from nothing
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("case.wlg", c.text);
        // A load must replace the caller's text, also with an empty one when nothing went wrong.
        std::string errors = "stale";
        ASSERT_TRUE(parser.LoadProtocol(path, errors));
        EXPECT_EQ(parser.records.size(), c.records);
        EXPECT_EQ(errors, c.errors);
        // The load hands its error text over to the caller and keeps none in the parser.
        EXPECT_TRUE(parser.errorText.empty());
    }
}

TEST(LogParserLoad, FixtureInFileOrderWithFingerprint) {
    const std::string path = std::string(KAVUS_TEST_DATA_DIR) + "/protocol/check_bad_line.wlg";
    const std::string bytes = test::ReadBytes(path);
    // An empty fixture would make the length and digest checks below say nothing.
    ASSERT_FALSE(bytes.empty());

    CLogParser parser;
    std::string errors;
    ASSERT_TRUE(parser.LoadProtocol(path, errors));
    ASSERT_EQ(parser.records.size(), 3u);
    // File order, not time order: the parser does not sort on its own.
    EXPECT_EQ(parser.records[0].time, Local(2024, 3, 5, 9, 30, 0));
    EXPECT_EQ(parser.records[1].time, Local(2024, 3, 5, 12, 0, 0));
    EXPECT_EQ(parser.records[2].time, Local(2024, 3, 5, 9, 40, 0));
    // The semicolon inside the quoted field is part of the name, and the quotes themselves are
    // gone.
    EXPECT_EQ(parser.records[1].project, W("Бета;Гамма"_w));
    EXPECT_EQ(parser.records[1].projectType, 0);
    // The line with status 5 gives this message and no record, and does not cost the load the
    // three good ones.
    EXPECT_EQ(errors, kBadStatus + "5] [5;20240305100000;" + W("Иванов;Альфа;Проектирование"_w) + ";3;]\r\n");

    const auto& print = parser.GetLoadFingerprint();
    EXPECT_TRUE(print.valid);
    EXPECT_EQ(print.path, path);
    // Length and digest are taken over the raw bytes of the file, the rejected line included.
    EXPECT_EQ(print.length, bytes.size());
    EXPECT_EQ(print.digest, ContentDigest(bytes));
}

TEST(LogParserLoad, DroppingMarksWhileReadingEqualsNormalizingThemAway) {
    test::ScopedZone zone("Europe/Berlin");
    const std::vector<std::string> texts = {
        "",
        "3;20240305093000;u;p;t;1\r\n",
        "1;20240305093000;u;p;t;1\r\n3;20240305094000;u;p;t;1\r\n2;20240305100000;u;p;t;1\r\n",
        // Out of time order, with equal times, marks between and at the end.
        "1;20240305100000;a;p;t;1\r\n3;20240305090000;m;p;t;1\r\n1;20240305090000;b;p;t;2\r\n"
        "2;20240305090000;c;p;t;3\r\n3;20240305110000;m;p;t;1\r\n",
        // Marks on lines that take the general way, and bad lines among them.
        "3;20240305093000;u;p;\"t\r\n1;20240305093500;\"x;y\";\"q\"\"r\";t;4\r\n3;2024;u;p;t\r\n"
        "0;20240305093000;u;p;t\r\n3;20240305095000;u\";p;t\r\n1;20240305094000;u;p;\"t\r\n",
        // A NUL with bytes after it, which the fingerprint notes.
        std::string("1;20240305093000;u;p;t\r\n3;20240305094000;u;p;t\r\n\0x\r\n", 52),
    };
    test::TempDir dir;
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const std::string path = dir.Write("marks.wlg", text);
        CLogParser all;
        std::string allErrors;
        ASSERT_TRUE(all.LoadProtocol(path, allErrors));
        all.Normalize(false);
        CLogParser dropping;
        // Has to be set before the load, since it decides what is stored while reading.
        dropping.KeepPresenceMarks(false);
        std::string droppingErrors;
        ASSERT_TRUE(dropping.LoadProtocol(path, droppingErrors));
        // Checked before Normalize, which would otherwise hide marks that the read had let
        // through.
        for (const ProtoRecord& r : dropping.records) EXPECT_NE(r.status, Presence);
        // A load leaves records in file order, so both sides are normalized before they are
        // compared.
        dropping.Normalize(false);
        EXPECT_EQ(dropping.records, all.records);
        // Dropping marks must not silence their errors: the damaged mark 3;2024;u;p;t is reported
        // either way.
        EXPECT_EQ(droppingErrors, allErrors);
        const auto& a = all.GetLoadFingerprint();
        const auto& d = dropping.GetLoadFingerprint();
        EXPECT_EQ(std::tie(d.valid, d.path, d.length, d.digest, d.stoppedAt, d.dataAfterStop),
                  std::tie(a.valid, a.path, a.length, a.digest, a.stoppedAt, a.dataAfterStop));
    }
}

TEST(LogParserLoad, LoadStartsFromNothingAndFailsCleanly) {
    test::TempDir dir;
    const std::string first =
        dir.Write("a.wlg", "1;20240305093000;a;p;t\r\n2;20240305100000;a;p;t\r\nbad\r\n");
    // The s suffix keeps the bytes after the NUL. The line with its CR LF takes 24 bytes, so the
    // NUL stands at offset 24 with 7 bytes behind it, the numbers the notice below gives.
    const std::string secondBytes = "1;20240306093000;b;p;t\r\n\0garbage"s;
    const std::string second = dir.Write("b.wlg", secondBytes);

    CLogParser parser;
    std::string errors;
    ASSERT_TRUE(parser.LoadProtocol(first, errors));
    ASSERT_EQ(parser.records.size(), 2u);
    EXPECT_FALSE(errors.empty());

    // The same parser and error string are used again, so two records and an error line from the
    // first file would show up here if the load did not clear them.
    ASSERT_TRUE(parser.LoadProtocol(second, errors));
    ASSERT_EQ(parser.records.size(), 1u);
    EXPECT_EQ(parser.records[0].user, "b");
    // What follows the NUL is not read, and the load says so.
    EXPECT_EQ(errors,
              std::string("Чтение протокола остановлено на нулевом байте (смещение 24), за ним в файле еще 7 "
                          "байт, которые не прочитаны\r\n"_w));
    EXPECT_TRUE(parser.GetLoadFingerprint().dataAfterStop);
    EXPECT_EQ(parser.GetLoadFingerprint().stoppedAt, 24u);
    // The fingerprint covers what was read, the part after the NUL included.
    EXPECT_EQ(parser.GetLoadFingerprint().length, secondBytes.size());
    EXPECT_EQ(parser.GetLoadFingerprint().path, second);

    errors = "stale";
    // A failed load also starts from nothing: the record, the notice and the fingerprint of the
    // load before must all be gone.
    EXPECT_FALSE(parser.LoadProtocol(dir.File("missing.wlg"), errors));
    EXPECT_TRUE(parser.records.empty());
    EXPECT_EQ(errors, "");
    EXPECT_FALSE(parser.GetLoadFingerprint().valid);

    // Direct reads add to what the caller left and do not fingerprint.
    CLogParser direct;
    ASSERT_TRUE(direct.ReadFile(first));
    ASSERT_TRUE(direct.ReadFile(second));
    EXPECT_EQ(direct.records.size(), 3u);
    // Only the line "bad" of the first file is reported. The notice about bytes behind a NUL comes
    // with LoadProtocol, not with a direct read of the second file.
    EXPECT_EQ(direct.errorText, kTooFew + " [bad;]\r\n");
    EXPECT_FALSE(direct.GetLoadFingerprint().valid);
}

TEST(LogParserLoad, MemoryExhaustionFailsTheRead) {
    test::TempDir dir;
    const std::string path = dir.Write(
        "big.wlg", "1;20240305093000;u;p;t\r\nbad\r\n1;20240305094000;u;p;t\r\n1;20240305095000;u;p;t\r\n");

    StarvedParser starved(3);
    std::string errors = "stale";
    // Memory runs out on the third line, when two records and one error line are already stored.
    // The load reports this by returning false rather than by letting the exception out, and
    // leaves nothing half read.
    EXPECT_FALSE(starved.LoadProtocol(path, errors));
    EXPECT_TRUE(starved.records.empty());
    EXPECT_EQ(errors, "");
    EXPECT_FALSE(starved.GetLoadFingerprint().valid);

    // A direct read takes back only what it added itself.
    StarvedParser later(5);
    ASSERT_TRUE(later.ReadFile(path));  // lines 1 to 4
    ASSERT_EQ(later.records.size(), 3u);
    const std::string errorsBefore = later.errorText;
    // The count stands at 4 after the first read, so this first line is the fifth. Its record is
    // already added when the exception comes, and the read must go back from four records to
    // three.
    EXPECT_FALSE(later.ReadFile(path));  // runs out on its first line
    EXPECT_EQ(later.records.size(), 3u);
    EXPECT_EQ(later.errorText, errorsBefore);
}

// What one thread makes of a text, against the text cut into every number of
// pieces up to a few dozen: the cuts then fall on every kind of line end,
// inside quotes, in damaged lines and next to lone CRs and LFs.
void ExpectPiecesParseAsOne(const std::string& text, bool keepMarks, const char* label) {
    CLogParser one;
    one.KeepPresenceMarks(keepMarks);
    ASSERT_TRUE(one.ProcessText(text));
    for (unsigned threads = 2; threads <= 24; ++threads) {
        SCOPED_TRACE(std::string(label) + ", " + std::to_string(threads) + " threads");
        CLogParser pieces;
        pieces.KeepPresenceMarks(keepMarks);
        // The last argument of 1 allows pieces however small, as most of these texts are far too
        // short to be cut otherwise.
        ASSERT_TRUE(pieces.ProcessTextInPieces(text, threads, 1));
        ASSERT_EQ(pieces.records, one.records);
        ASSERT_EQ(pieces.errorText, one.errorText);
    }
}

TEST(LogParserPieces, PiecesParseAsOneThread) {
    const std::string good = "1;20240305093000;u;p;t;1\r\n";
    const std::string mark = "3;20240305094000;u;p;t;1\r\n";
    // Lines glued from what matters to cutting and parsing, joined by every
    // kind of line end, of which only CR LF ends a line.
    const std::vector<std::string> pieces = {
        ";",    ";",           "\"", "\"\"", " ",    "1",    "2", "3", "20240305093000",
        "2024", W("Иванов"_w), "\r", "\n",   "\r\r", "\n\r",
    };
    const std::vector<std::string> ends = {"\r\n", "\r\n", "\r\n", "\r", "\n", "\r\r\n", "\n\r\n", " \r\n"};
    std::mt19937 random(2511);
    // Gives an index from 0 to n - 1. n must not be 0, because n - 1 would wrap around to the
    // largest value.
    const auto pick = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    std::string glued;
    for (int n = 0; n < 300; ++n) {
        std::string line = n % 3 == 0 ? "1;20240305093000;" : "";
        for (std::size_t k = 1 + pick(8); k > 0; --k) line += pieces[pick(pieces.size())];
        // Of 300 rounds, 75 add a good line, 75 a mark and 150 a glued line. The good lines and
        // marks already end in CR LF, so the extra end makes blank lines or puts a lone CR or LF
        // before the next line. A glued line followed by a lone CR or LF runs on into the next
        // one.
        glued += (n % 4 == 0 ? good : n % 4 == 1 ? mark : line) + ends[pick(ends.size())];
    }
    // A quote left open does not carry over a CR LF, so a piece may begin after any line end
    // without knowing what came before. The last text has over ten thousand bytes without a CR LF,
    // which must stay one line however many pieces are asked for.
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"glued lines", glued},
        {"blank lines and line ends first", "\r\n\n\r\n \r\n" + good + "\r\n\r\n" + mark + good},
        {"no line end at the end", good + mark + "1;20240305100000;u;p;\"t"},
        {"an open quote over line ends", good + "1;20240305100000;\"u\r\n" + good + "p;t\"\r\n" + mark},
        {"lone CRs and LFs in every line",
         "1;2024030\r509300\n0;u;p;t\r\n3;\n20240305;\r\r\n" + good + "\r\r\r\n"},
        {"one long line without an end", good + std::string(5000, ';') + "\"x\r" + std::string(5000, 'y')},
    };
    for (const auto& [label, text] : texts) {
        ExpectPiecesParseAsOne(text, true, label);
        ExpectPiecesParseAsOne(text, false, label);
    }
}

TEST(LogParserPieces, PiecesAddToWhatWasReadAndLoadsOfLongProtocolsMatch) {
    // A protocol longer than one piece of a read, with damaged lines and a
    // NUL after them: the stop's offset counts the pieces before it.
    std::string text;
    for (int i = 0; text.size() < kProtocolPieceBytes + 3 * CLogParser::kMinPieceBytes; ++i) {
        text += test::Line(1 + i % 3, 1709620200 + i * 60, "u" + std::to_string(i % 7),
                           "p" + std::to_string(i % 5), "t", i % 5);
        // Puts a damaged line after the first and then every 997th good one, so that errors arise
        // all along the text and their order shows whether the pieces were joined in file order.
        if (i % 997 == 0) text += "1;2024;\"u;p\r\n";
    }
    const std::string bytes = text + std::string("\0tail", 5);

    CLogParser one;
    ASSERT_TRUE(one.ProcessText("bad\r\n"));
    CLogParser pieces;
    // Both parsers begin with an error line of their own, so parsing in pieces has to append to
    // the earlier results and not replace them.
    ASSERT_TRUE(pieces.ProcessText("bad\r\n"));
    ASSERT_TRUE(one.ProcessText(text));
    ASSERT_TRUE(pieces.ProcessTextInPieces(text, 6));
    EXPECT_EQ(pieces.records, one.records);
    EXPECT_EQ(pieces.errorText, one.errorText);

    test::TempDir dir;
    const std::string path = dir.Write("long.wlg", bytes);
    CLogParser load;
    std::string errors;
    ASSERT_TRUE(load.LoadProtocol(path, errors));
    // The line read before gave an error line and no record.
    const std::string before = kTooFew + " [bad;]\r\n";
    ASSERT_EQ(one.errorText.substr(0, before.size()), before);
    EXPECT_EQ(load.records, one.records);
    // The load never saw the line "bad", so its message is cut off the front. The load alone read
    // the NUL and the bytes behind it, so the notice about them is added at the end.
    EXPECT_EQ(errors, one.errorText.substr(before.size()) + UnreadTailNotice(load.GetLoadFingerprint()));
    const auto& print = load.GetLoadFingerprint();
    EXPECT_TRUE(print.valid);
    // The digest covers the NUL and the tail as well, though parsing stopped before them.
    EXPECT_EQ(print.digest, ContentDigest(bytes));
    EXPECT_EQ(print.stoppedAt, text.size());
}

}  // namespace
}  // namespace kavus
