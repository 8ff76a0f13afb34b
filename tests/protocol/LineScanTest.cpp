#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/TimeZone.h"
#include "platform/Text1251.h"
#include "protocol/CsvFields.h"
#include "protocol/FileReaders.h"
#include "protocol/LineScan.h"
#include "protocol/LogParser.h"
#include "protocol/ParsedLines.h"

namespace kavus {
namespace {

// Opens the general line handler to the tests.
class ProbeParser : public CLogParser {
public:
    using CLogParser::OnFields;
};

// Hands each line on to a parser's splitting, as the reports' reader does,
// and splits a copy of it too, which no scan has seen.
class RelayReader : public CFileStringReader {
public:
    int inHand = 0;
    int lines = 0;
    int mismatches = 0;

protected:
    void OnLine(std::string_view line) override {
        ++lines;
        if (MarksOfLineInHand(line) != nullptr) ++inHand;
        const std::string copy(line);
        if (MarksOfLineInHand(copy) != nullptr) ++mismatches;
        const auto* marked = relayed_.SplitLine(line);
        std::vector<std::string> fromMarks;
        if (marked != nullptr) fromMarks.assign(marked->begin(), marked->end());
        const auto* plain = relayed_.SplitLine(copy);
        if ((marked == nullptr) != (plain == nullptr)) {
            ++mismatches;
        } else if (plain != nullptr && std::vector<std::string>(plain->begin(), plain->end()) != fromMarks) {
            ++mismatches;
        }
    }

private:
    CLogParser relayed_;
};

struct ScannedLine {
    std::string text;
    std::vector<std::uint32_t> marks;
    bool quotes = false;
    bool complete = true;
    bool operator==(const ScannedLine&) const = default;
};

std::vector<ScannedLine> Scan(std::string_view text) {
    std::vector<ScannedLine> out;
    LineScanner scanner(text);
    std::string_view line;
    LineMarks marks;
    while (scanner.Next(line, marks)) {
        out.push_back({std::string(line), std::vector<std::uint32_t>(marks.at, marks.at + marks.count),
                       marks.quotes, marks.complete});
    }
    return out;
}

// Lines and marks the plain way: a line search per line, then every byte.
std::vector<ScannedLine> ScanByBytes(std::string_view text) {
    std::vector<ScannedLine> out;
    for (std::size_t p = 0; p < text.size();) {
        std::size_t q = FindLineEnd(text, p);
        if (q == std::string_view::npos) q = text.size();
        const std::string_view line = TrimBlanks(text.substr(p, q - p));
        p = q + 2;
        if (line.empty()) continue;
        ScannedLine s{std::string(line), {}, false, true};
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != ';' && line[i] != '"') continue;
            s.quotes |= line[i] == '"';
            if (s.marks.size() < LineMarks::kCapacity) {
                s.marks.push_back(static_cast<std::uint32_t>(i));
            } else {
                s.complete = false;
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Records and error text of the general way: every line split into owned
// fields and checked one by one.
void ParseByFields(std::string_view text, std::vector<ProtoRecord>& records, std::string& errors) {
    ProbeParser general;
    for (const ScannedLine& line : ScanByBytes(text)) {
        std::vector<std::string> fields;
        std::string splitError;
        SplitCsvLine(line.text, fields, splitError);
        general.OnFields(fields, splitError);
    }
    records = general.records;
    errors = general.errorText;
}

struct CutLine {
    FieldCut cut;
    std::vector<std::string> fields;
    bool operator==(const CutLine&) const = default;
};

CutLine Fields(FieldCut cut, const LineFields& f) {
    CutLine out{cut, {}};
    if (cut == FieldCut::Cut) out.fields.assign(f.at, f.at + f.count);
    return out;
}

// The cutter that remembers the line before must cut every line as a fresh
// cut of that line alone does.
void ExpectCutterAgrees(std::string_view text) {
    LineScanner scanner(text);
    std::string_view line;
    LineMarks marks;
    MarkedFieldCutter cutter;
    while (scanner.Next(line, marks)) {
        LineFields fresh;
        const CutLine expected = Fields(CutMarkedFields(line, marks, fresh), fresh);
        const FieldCut cut = cutter.Cut(line, marks);
        ASSERT_EQ(Fields(cut, cutter.fields()), expected) << line;
    }
}

// The reports' reader, its lines that parsed made records again, must give
// the general way's records and error text, also when the text comes in two
// parts cut at a line's end (what it knows of the line before is then gone).
void ExpectReaderAgrees(std::string_view text, const std::vector<ProtoRecord>& records,
                        const std::string& errors) {
    std::vector<std::size_t> ends;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 1))
        ends.push_back(at + 2);
    // The whole text in one part, then cuts after the first lines and a few
    // further on.
    std::vector<std::size_t> cuts = {text.size()};
    for (std::size_t k = 0; k < ends.size(); k += k < 3 ? 1 : std::max<std::size_t>(ends.size() / 4, 1))
        cuts.push_back(ends[k]);
    ParsedLineReader reader;
    for (const std::size_t cut : cuts) {
        std::vector<ProtoRecord> got;
        std::string gotErrors;
        const auto onValues = [&](const ProtoFieldValues& v, std::uint64_t) {
            ProtoRecord r;
            r.time = v.time;
            r.status = v.status;
            r.projectType = v.projectType;
            r.user = v.user;
            r.project = v.project;
            r.task = v.task;
            got.push_back(r);
        };
        const auto onRecord = [&](const ProtoRecord& r) { got.push_back(r); };
        const auto onErrors = [&](std::string_view e) { gotErrors += e; };
        reader.Read(text.substr(0, cut), onValues, onRecord, onErrors);
        reader.Read(text.substr(cut), onValues, onRecord, onErrors);
        ASSERT_EQ(got, records) << "cut at " << cut;
        ASSERT_EQ(gotErrors, errors) << "cut at " << cut;
    }
}

std::vector<ScanPath> AvailablePaths() {
    std::vector<ScanPath> paths;
    for (const ScanPath p : {ScanPath::Scalar, ScanPath::Sse2, ScanPath::Avx2}) {
        if (scan_internal::ForcePath(p)) paths.push_back(p);
    }
    scan_internal::ResetPath();
    return paths;
}

struct PathGuard {
    ~PathGuard() { scan_internal::ResetPath(); }
};

// Every path must give the lines, marks, records and error text of the
// byte-by-byte reading.
void ExpectEveryPathAgrees(const std::string& text) {
    const std::vector<ScannedLine> lines = ScanByBytes(text);
    std::vector<ProtoRecord> records;
    std::string errors;
    ParseByFields(text, records, errors);
    PathGuard guard;
    for (const ScanPath path : AvailablePaths()) {
        SCOPED_TRACE(static_cast<int>(path));
        ASSERT_TRUE(scan_internal::ForcePath(path));
        ASSERT_EQ(Scan(text), lines);
        CLogParser parser;
        ASSERT_TRUE(parser.ProcessText(text));
        ASSERT_EQ(parser.records, records);
        ASSERT_EQ(parser.errorText, errors);
        RelayReader relay;
        ASSERT_TRUE(relay.ProcessText(text));
        EXPECT_EQ(relay.inHand, relay.lines);
        EXPECT_EQ(relay.mismatches, 0);
        ExpectCutterAgrees(text);
        ExpectReaderAgrees(text, records, errors);
    }
    EXPECT_EQ(MarksOfLineInHand(text), nullptr);
}

TEST(LineScan, PathsAreChosenAndSwitchable) {
    const std::vector<ScanPath> paths = AvailablePaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), ScanPath::Scalar);
    // The best path the processor has is the one in use.
    EXPECT_EQ(scan_internal::ActivePath(), paths.back());
#if defined(__SSE2__)
    EXPECT_GE(paths.size(), 2u);
#endif
}

TEST(LineScan, TableOfLinesThroughEveryPath) {
    test::ScopedZone zone("Europe/Moscow");
    const std::string longName(70, 'x');
    const std::string manySeparators(40, ';');
    const std::vector<std::string> texts = {
        "",
        "\r\n",
        "\n",
        "\r",
        "\"",
        ";",
        "1;20240305093000;User1;Alpha;Design;3;\r\n",
        "1;20240305093000;User1;Alpha;Design;3",
        "a\nb\nc\n",
        "a\rb\r\nc",
        "a\r\r\nb",
        "a\n\r\nb",
        "\r\n  \r\n\t\r\n1;202403050930;u;p;t\r\n\r\n",
        "  1 ; 20240305093000 ;\tu\t; p ; t ; 2 \t\r\n",
        "1;20240305093000;a\rb;c\nd;e\r\nf",
        "1;20240305093000;\"a;b\";\"q\"\"r\";t\r\n",
        "1;20240305093000;u;p;\"t\r\n2;20240305093000;u;p;t\r\n",
        "1;\"2024030509300\r\n",
        "\"1\";\"20240305093000\";u;p;t\r\n",
        "1;20240305093000;u; \"p;q\";t;3\r\n",
        "1;20240305093000;\"u\" x;p;t\r\n",
        "1;20240305093000;\"a\"b\"c;p;t\r\n",
        "1;20240305093000;u\";p;t\r\n",
        "1;20240305093000;u;p;t;3;\"x;y\";\"z\"\r\n",
        "1;20240305093000;u;p;t;3;x;\"y\r\n",
        "1;20240305093000;u;p;t;3;\"\r\n",
        "1;20240305093000;\"\";p;t\r\n",
        "1;20240305093000;\"a\"\"\";p;t\r\n",
        std::string("1;20240305093000;Иванов;\"ООО \"\"Ромашка\"\"\";Выезд;4;\r\n"_w),
        // Names that carry the separators across the 64-byte blocks.
        "1;20240305093000;" + longName + ";" + longName + ";" + longName + ";1;\r\n",
        "1;20240305093000;\"" + longName + "\";\"" + longName + ";\"\"\";t;1;\r\n",
        // More marks than a line keeps: plain, and with a quote after them.
        "1;20240305093000;u;p;t;2" + manySeparators + "\r\n",
        "1;20240305093000;u;p;t;2" + manySeparators + "\"\r\n",
        "1;20240305093000;u;p;t;2" + manySeparators + "\"x\"\r\n",
        "\"1;20240305093000;u;p;t;2" + manySeparators + "\";x\r\n",
        // What follows the stamp repeated after heads of every kind.
        "1;20240305093000;u;p;\"t \"\"q\"\"\";1;\r\n3;20240305094000;u;p;\"t \"\"q\"\"\";1;\r\n"
        "3;2024030509500x;u;p;\"t \"\"q\"\"\";1;\r\n 1 ; 20240305095000 ;u;p;\"t \"\"q\"\"\";1;\r\n"
        "\"1\";20240305100000;u;p;\"t \"\"q\"\"\";1;\r\n1;\"20240305101000\";u;p;\"t \"\"q\"\"\";1;\r\n"
        "1;20240305102000;u;p;\"t \"\"q\"\"\";1;\r\n2;20240305110000;u;p;\"t\r\n"
        "3;20240305111000;u;p;\"t\r\n1;20240305112000;;\r\n1;20240305113000;;\r\n"
        "1;20240305114000;\r\n1;20240305115000;\r\n1;;\r\n1;;\r\n",
        // Lines that repeat the one before after the stamp but for a byte
        // that the scan alone sees: blanks around the status and the stamp
        // and at the end, a lone CR or LF, a quote, a missing CR LF at the
        // end; a stamp of 12 digits followed by separators; statuses and
        // stamps that fail.
        "1;20240305090000;u;\"p;q\";t;1;\r\n3;20240305091000;u;\"p;q\";t;1;\r\n"
        " 3;20240305092000;u;\"p;q\";t;1;\r\n3 ;20240305093000;u;\"p;q\";t;1;\r\n"
        "3; 20240305094000;u;\"p;q\";t;1;\r\n3;20240305095000 ;u;\"p;q\";t;1;\r\n"
        "3;20240305095500;u;\"p;q\";t;1; \r\n3;20240305095600;u;\"p;q\";t;1;\t\r\n"
        "3;20240305100000;u;\"p;q\";t;1;\r3;20240305101000;u;\"p;q\";t;1;\r\n"
        "3;20240305102000;u;\"p;q\";t;1;\n3;20240305103000;u;\"p;q\";t;1; \n\r\n"
        "3;20240305104000;u;\"p;q\";t;1;\r\r\n3;20240305105000;u;\"p;q\"\";t;1;\r\n"
        "9;20240305110000;u;\"p;q\";t;1;\r\n3;2024030511000;u;\"p;q\";t;1;\r\n"
        "3;202403051200;u;\"p;q\";t;1;\r\n3;20240305126000;u;\"p;q\";t;1;\r\n"
        "2;20240305130000;u;\"p;q\";t;1;\r\n3;20240305140000;u;\"p;q\";t;1;",
        "1;20240305090000;;;p;t;1;\r\n3;202403050910;;;p;t;1;\r\n3;20240305092000;;;p;t;1;\r\n"
        "1;20240305093000;\r\n3;20240305094000;\r\n3;202403050950;\r\n3;20240305096000;\r\n"
        "1;202403051000;u\r\n3;20240305101000;u\r\n3;202403051020;u\r\n",
        // A CR LF split by a block boundary, and a LF that begins a block.
        std::string(62, 'a') + "\r\n" + "1;20240305093000;u;p;t\r\n",
        std::string(63, 'a') + "\r\n" + "1;20240305093000;u;p;t",
        std::string(64, 'a') + "\n;\r\n",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        ExpectEveryPathAgrees(text);
    }
}

TEST(LineScan, RandomTextsThroughEveryPath) {
    test::ScopedZone zone("Europe/Moscow");
    // Pieces that matter to cutting lines and fields; texts long enough to
    // span several of the scanner's windows.
    const std::vector<std::string> pieces = {
        ";",
        ";",
        ";",
        ";",
        "\"",
        "\"\"",
        " ",
        "\t",
        "\r",
        "\n",
        "\r\n",
        "\r\n",
        "\r\n1;20240305093000;",
        "\r\n2;202403050930;",
        "\r\n3;20240305093000;",
        "1",
        "4",
        "-1",
        "abc",
        std::string("Иванов"_w),
        std::string(40, 'n'),
        "x;y",
    };
    std::mt19937 random(2025);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 9000);
    for (int n = 0; n < 60; ++n) {
        std::string text;
        for (int k = length(random); k > 0; --k) text += pieces[pick(random)];
        SCOPED_TRACE(n);
        ExpectEveryPathAgrees(text);
    }
}

TEST(LineScan, RandomProtocolsWithRepeatedLinesThroughEveryPath) {
    test::ScopedZone zone("Europe/Moscow");
    // Lines made of a few heads and a few rests, so that most repeat the
    // rest of the line before, as presence marks do, with now and then a
    // byte that spoils a line.
    const std::vector<std::string> heads = {"3;20240305093000;", "3;20240305093000;",  "3;20240305094500;",
                                            "3;202403050946;",   "1;20240305100000;",  "2;20240306000000;",
                                            "3;20240305250000;", "3;20240331023000;",  " 3;20240305093000;",
                                            "3;2024030509300;",  "3;20240305093000 ;", "4;20240305093000;"};
    const std::vector<std::string> rests = {"u;p;t;1;",
                                            "u;p;t;1;",
                                            "u;\"p;\"\"q\"\"\";t;2;",
                                            "u;p;t",
                                            ";;",
                                            "",
                                            "u;p;\"t",
                                            std::string("Иванов;Проект;Задача;4;"_w)};
    const std::vector<std::string> ends = {"\r\n", "\r\n", "\r\n",  "\r\n", "\r\n",
                                           "\n",   "\r",   " \r\n", " \n",  ";\n"};
    std::mt19937 random(77);
    for (int n = 0; n < 40; ++n) {
        std::string text;
        std::size_t rest = 0;
        for (int k = 0; k < 150; ++k) {
            if (random() % 4 == 0) rest = random() % rests.size();
            text += heads[random() % heads.size()] + rests[rest] + ends[random() % ends.size()];
        }
        SCOPED_TRACE(n);
        ExpectEveryPathAgrees(text);
    }
}

}  // namespace
}  // namespace kavus
