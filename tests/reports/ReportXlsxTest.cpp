// The reports as workbooks: read back, every cell equals the CSV file's field
// for the same run, the sums are formulas that give the CSV's totals, and
// rows beyond a sheet go on to further sheets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "ReportTestSupport.h"
#include "common/Workbooks.h"
#include "platform/Clock.h"
#include "protocol/CsvFields.h"
#include "reports/ConsolidatedReport.h"
#include "reports/ReportXlsx.h"
#include "reports/UsageStatisticsReport.h"

namespace kavus {
namespace {

using test::Interval;
using test::Local;
using Grid = std::vector<std::vector<std::string>>;

// A field as a spreadsheet user reads it: "h:m" and bare minute counts as
// minutes, "yyyy/mm/dd" as a day, "dd/mm/yyyy hh:mm" as a minute, texts
// without surrounding blanks.
std::string Normal(std::string text) {
    text = std::string(TrimBlanks(text));
    // The CSV file keeps a name that a spreadsheet would take for a formula
    // as text with a leading apostrophe; a workbook's text cell needs none.
    if (text.size() > 1 && text[0] == '\'' && std::string_view("=+-@\t\r").find(text[1]) != std::string::npos)
        text.erase(0, 1);
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d%c", &a, &b, &c, &d, &e, &tail) == 5)
        return "minute:" + std::to_string(std::llround(test::SpreadsheetDay(c, b, a) * 1440) + d * 60 + e);
    if (std::sscanf(text.c_str(), "%4d/%2d/%2d%c", &a, &b, &c, &tail) == 3)
        return "day:" + std::to_string(std::llround(test::SpreadsheetDay(a, b, c)));
    if (!text.empty() && text.find_first_not_of("0123456789:") == std::string::npos) {
        const std::size_t colon = text.find(':');
        const long long minutes = colon == std::string::npos
                                      ? std::atoll(text.c_str())
                                      : std::atoll(text.c_str()) * 60 + std::atoll(text.c_str() + colon + 1);
        return "min:" + std::to_string(minutes);
    }
    // With no column grouped, the CSV's totals line has the label and the
    // hours in one field.
    const std::string label = "Итого ";
    if (text.rfind(label, 0) == 0 && text.size() > label.size()) return Normal(text.substr(label.size()));
    return text;
}

void TrimRow(std::vector<std::string>& row) {
    while (!row.empty() && row.back().empty()) row.pop_back();
}

// A ";"-separated UTF-8 text as rows of normal fields.
Grid CsvGrid(const std::string& utf8) {
    Grid grid;
    std::size_t start = 0;
    while (start <= utf8.size()) {
        std::size_t end = utf8.find('\n', start);
        if (end == std::string::npos) end = utf8.size();
        std::string line = utf8.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        std::vector<std::string> fields;
        std::string error;
        (void)SplitCsvLine(line, fields, error);
        for (std::string& f : fields) f = Normal(f);
        TrimRow(fields);
        grid.push_back(fields);
    }
    while (!grid.empty() && grid.back().empty()) grid.pop_back();
    return grid;
}

std::string ColumnName(std::size_t col) { return std::string(1, static_cast<char>('A' + col)); }

// A stored text as a spreadsheet shows it: each "_xHHHH_" is the character
// HHHH (here only those below 0x80 are met).
std::string ShownText(const std::string& stored) {
    std::string shown;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '_' && i + 6 < stored.size() && stored[i + 1] == 'x' && stored[i + 6] == '_' &&
            std::all_of(stored.begin() + static_cast<std::ptrdiff_t>(i + 2),
                        stored.begin() + static_cast<std::ptrdiff_t>(i + 6),
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
            shown += static_cast<char>(std::stoi(stored.substr(i + 2, 4), nullptr, 16));
            i += 6;
            continue;
        }
        shown += stored[i];
    }
    return shown;
}

std::string StoredNormal(const test::StoredCell& cell) {
    if (cell.type == "s") return Normal(ShownText(cell.value));
    const double v = cell.Number();
    if (cell.format == "[h]:mm") return "min:" + std::to_string(std::llround(v * 1440));
    if (cell.format == "yyyy/mm/dd") return "day:" + std::to_string(std::llround(v));
    if (cell.format == "dd/mm/yyyy hh:mm") return "minute:" + std::to_string(std::llround(v * 1440));
    return "min:" + cell.value;
}

Grid StoredGrid(const test::StoredSheet& sheet) {
    int lastRow = 0;
    for (const auto& [ref, cell] : sheet.cells) lastRow = std::max(lastRow, std::atoi(ref.c_str() + 1));
    Grid grid(static_cast<std::size_t>(lastRow));
    for (int r = 1; r <= lastRow; ++r) {
        std::vector<std::string>& row = grid[static_cast<std::size_t>(r - 1)];
        for (std::size_t c = 0; c < 26; ++c) {
            // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
            // on the sum of the two temporaries.
            std::string ref = ColumnName(c);
            ref += std::to_string(r);
            const test::StoredCell* cell = sheet.At(ref);
            row.push_back(cell ? StoredNormal(*cell) : std::string());
        }
        TrimRow(row);
    }
    return grid;
}

// What each sheet must show of the CSV: its header, the sheet's share of
// the rows, and on the last sheet the totals line.
std::vector<Grid> ExpectedSheets(const Grid& csv, std::size_t headerRows, std::size_t rowsPerSheet,
                                 bool totals) {
    const Grid header(csv.begin(), csv.begin() + static_cast<std::ptrdiff_t>(headerRows));
    const std::size_t dataRows = csv.size() - headerRows - (totals ? 1 : 0);
    std::vector<Grid> sheets;
    for (std::size_t first = 0; first < dataRows || sheets.empty(); first += rowsPerSheet) {
        Grid sheet = header;
        for (std::size_t i = first; i < std::min(dataRows, first + rowsPerSheet); ++i)
            sheet.push_back(csv[headerRows + i]);
        sheets.push_back(sheet);
    }
    if (totals) sheets.back().push_back(csv.back());
    return sheets;
}

std::size_t CountHeaderLines(std::string_view header) {
    std::size_t n = 0;
    for (std::size_t p = header.find("\r\n"); p != std::string_view::npos; p = header.find("\r\n", p + 2))
        ++n;
    return n;
}

class ReportWorkbookTest : public ::testing::Test {
protected:
    FixedClock clock{Local(2024, 3, 5, 14, 22)};
    ScopedClock useClock{clock};
    test::TempDir dir;
    test::ScriptedReportPrompts prompts;

    // The intervals of a team's week: names a spreadsheet could mistake for
    // formulas or for its own escapes of characters, a quoted name, sums of
    // more than a day.
    std::vector<ActivityInterval> Week() const {
        std::vector<ActivityInterval> list;
        const std::vector<std::string> users = {"=HYPERLINK(\"http://x.example/\",\"x\")",
                                                "Smith; J",
                                                "+7 Ann",
                                                "-Bob",
                                                std::string("Иванов"_w),
                                                "_x0041_",
                                                "_x0041\x02"};
        const std::vector<std::string> projects = {"Alpha", "@Beta", std::string("Гамма"_w)};
        for (int day = 1; day <= 5; ++day) {
            for (std::size_t u = 0; u < users.size(); ++u) {
                for (int k = 0; k < 4; ++k) {
                    const int type = static_cast<int>((u + static_cast<std::size_t>(k)) % 6);
                    list.push_back(Interval(Local(2024, 3, day, 8 + 2 * k, static_cast<int>(u) * 7), users[u],
                                            projects[(u + static_cast<std::size_t>(k)) % 3],
                                            k % 2 ? "Test" : "Design", type,
                                            3600 * (k + 1) + 29 + 11 * static_cast<std::int64_t>(u) * k));
                }
            }
        }
        // One long stretch, so that a column sums to more than a day.
        list.push_back(
            Interval(Local(2024, 3, 5, 18), std::string("Иванов"_w), "Alpha", "Design", 1, 30 * 3600 + 30));
        return list;
    }

    struct Written {
        std::string csv;                        // UTF-8
        std::vector<test::StoredSheet> sheets;  // read back from the workbook
        std::string xlsxPath;
        std::size_t headerRows = 0;
    };

    Written Consolidated(const ConsolidatedParams& p, std::uint32_t sheetRows = kXlsxSheetRows) {
        const IntervalStore store = MakeIntervalStore(Week());
        const TimeValue from = StartOfLocalDay(p.startTime), to = EndOfLocalDay(p.endTime);
        const std::string header =
            FormatReportHeader("Консолидированный отчет"_w, from, to) + FormatConsolidatedHeaderLines(p);
        test::MemoryReportFile csv, xlsx;
        csv.bytes = header;
        EXPECT_TRUE(WriteConsolidatedBody(csv, store, from, to, p, 0, prompts));
        EXPECT_TRUE(WriteConsolidatedWorkbook(xlsx, header, store, from, to, p, 0, prompts, sheetRows));
        return Keep(csv.bytes, xlsx.bytes, CountHeaderLines(header));
    }

    Written Keep(const std::string& csv, const std::string& xlsx, std::size_t headerRows) {
        Written w;
        w.csv = Cp1251ToUtf8(csv);
        w.xlsxPath = dir.File("report" + std::to_string(++books_) + ".xlsx");
        test::WriteBytes(w.xlsxPath, xlsx);
        w.sheets = test::ReadStoredSheets(w.xlsxPath);
        w.headerRows = headerRows;
        return w;
    }

    static ConsolidatedParams Fields(bool byDate, bool byUser, bool byProject, bool byTask) {
        ConsolidatedParams p;
        p.startTime = Local(2024, 3, 1);
        p.endTime = Local(2024, 3, 5);
        p.byDate = byDate;
        p.byUser = byUser;
        p.byProject = byProject;
        p.byTask = byTask;
        return p;
    }

private:
    int books_ = 0;
};

TEST_F(ReportWorkbookTest, UsageStatisticsCellsEqualTheCsvAndSumByFormulas) {
    if (!test::HaveOpenpyxl()) GTEST_SKIP() << "no Python with openpyxl";
    std::vector<std::string> entries = std::vector<std::string>(
        {test::DataPath("stats_example/user1.wlg"), test::DataPath("stats_example/user2.wlg")});
    prompts.usage = UsageStatisticsParams{Local(2024, 3, 1, 10, 15), Local(2024, 3, 5, 9, 0), ""};
    ReportContext context{prompts, 0, {}, {}};
    prompts.savePath = dir.File("stat.csv");
    ASSERT_EQ(RunUsageStatisticsReport(entries, context), ReportOutcome::Written);
    // The file type chooses the workbook, whatever the letter case.
    prompts.savePath = dir.File("stat.XLSX");
    ASSERT_EQ(RunUsageStatisticsReport(entries, context), ReportOutcome::Written);
    EXPECT_EQ(prompts.log.back(), "Message Question YesNo Открыть созданный файл?");

    const std::vector<test::StoredSheet> sheets = test::ReadStoredSheets(dir.File("stat.XLSX"));
    ASSERT_EQ(sheets.size(), 1u);
    const test::StoredSheet& s = sheets[0];
    const Grid csv = CsvGrid(Cp1251ToUtf8(test::ReadBytes(dir.File("stat.csv"))));
    EXPECT_EQ(StoredGrid(s), csv);

    // Rows 9 and 10 hold the users, row 11 the totals.
    EXPECT_EQ(s.frozen, "A9");
    EXPECT_EQ(s.filter, "A8:H10");
    EXPECT_EQ(s.At("A1")->type, "d");
    EXPECT_EQ(s.At("C9")->format, "[h]:mm");
    EXPECT_EQ(s.At("G9")->formula, "=SUM(B9:F9)");
    EXPECT_EQ(s.At("H10")->formula, "=G10-B10-D10");
    EXPECT_EQ(s.At("B11")->formula, "=SUM(B9:B10)");
    EXPECT_EQ(s.At("H11")->formula, "=SUM(H9:H10)");
    for (const char* col : {"A=", "B=", "C=", "D=", "E=", "F=", "G=", "H="})
        EXPECT_NE(s.widths.find(col), std::string::npos) << s.widths;
}

TEST_F(ReportWorkbookTest, ConsolidatedCellsEqualTheCsvForEachChoiceOfFields) {
    if (!test::HaveOpenpyxl()) GTEST_SKIP() << "no Python with openpyxl";
    struct Case {
        const char* name;
        ConsolidatedParams params;
    };
    ConsolidatedParams filtered = Fields(true, true, true, true);
    filtered.projectFilter = "Alpha";
    filtered.userFilter = "Smith; J";
    const Case cases[] = {
        {"all fields", Fields(true, true, true, true)},   {"no field", Fields(false, false, false, false)},
        {"date only", Fields(true, false, false, false)}, {"user and task", Fields(false, true, false, true)},
        {"project and user filters", filtered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Written w = Consolidated(c.params);
        ASSERT_EQ(w.sheets.size(), 1u);
        EXPECT_EQ(StoredGrid(w.sheets[0]), CsvGrid(w.csv));
    }
}

TEST_F(ReportWorkbookTest, NamesStayTextAndDurationsAndDatesAreNumbers) {
    if (!test::HaveOpenpyxl()) GTEST_SKIP() << "no Python with openpyxl";
    const Written w = Consolidated(Fields(true, true, true, true));
    ASSERT_EQ(w.sheets.size(), 1u);
    const test::StoredSheet& s = w.sheets[0];
    const std::size_t first = w.headerRows + 1;  // the first data row, counted from 1
    bool sawFormulaLikeName = false;
    for (const auto& [ref, cell] : s.cells) {
        const int row = std::atoi(ref.c_str() + 1);
        if (row < static_cast<int>(first)) continue;
        switch (ref[0]) {
            case 'A':
                // The dates, and the totals' label.
                if (cell.type != "s") {
                    EXPECT_EQ(cell.format, "yyyy/mm/dd") << ref;
                }
                break;
            case 'B':
            case 'C':
            case 'D':
            case 'E':
                // A name that reads like a formula is still the name.
                EXPECT_EQ(cell.type, "s") << ref;
                sawFormulaLikeName |= cell.value.rfind("=HYPERLINK(", 0) == 0;
                break;
            case 'F':
                EXPECT_EQ(cell.format, "[h]:mm") << ref;
                break;
            case 'G':
                EXPECT_EQ(cell.format, "0") << ref;
                break;
        }
    }
    EXPECT_TRUE(sawFormulaLikeName);
    // More than a day sums in hours: the totals exceed 24 hours.
    const int totalsRow = static_cast<int>(CsvGrid(w.csv).size());
    const test::StoredCell* total = s.At("F" + std::to_string(totalsRow));
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->formula, "=SUM(F" + std::to_string(first) + ":F" + std::to_string(totalsRow - 1) + ")");
    EXPECT_GT(total->Number(), 1.0);
}

TEST_F(ReportWorkbookTest, RowsBeyondASheetGoOnToFurtherSheetsUnderTheSameHeader) {
    if (!test::HaveOpenpyxl()) GTEST_SKIP() << "no Python with openpyxl";
    const ConsolidatedParams p = Fields(true, true, true, true);
    // Sixteen rows a sheet: the eight header lines, seven rows and the one
    // row kept for the totals.
    const std::uint32_t sheetRows = 16;
    const Written w = Consolidated(p, sheetRows);
    const Grid csv = CsvGrid(w.csv);
    const std::size_t rowsPerSheet = sheetRows - w.headerRows - 1;
    const std::vector<Grid> expected = ExpectedSheets(csv, w.headerRows, rowsPerSheet, true);
    ASSERT_GT(expected.size(), 2u);
    ASSERT_EQ(w.sheets.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(w.sheets[i].name);
        EXPECT_EQ(StoredGrid(w.sheets[i]), expected[i]);
        EXPECT_EQ(w.sheets[i].frozen, "A" + std::to_string(w.headerRows + 1));
    }
    EXPECT_EQ(w.sheets[1].name, "Отчет (2)");
    // The totals add up the rows of every sheet.
    const test::StoredSheet& last = w.sheets.back();
    const std::string totalsRef = "G" + std::to_string(expected.back().size());
    const test::StoredCell* total = last.At(totalsRef);
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->formula.rfind("=SUM('Отчет'!G9:G15,'Отчет (2)'!G9:G15,", 0), 0u) << total->formula;
}

TEST_F(ReportWorkbookTest, CalcComputesTheCsvNumbersFromTheWorkbooks) {
    if (!test::HaveCalc()) GTEST_SKIP() << "no LibreOffice Calc";
    // The statistics, whose row totals are formulas too, and a consolidated
    // report over three sheets, whose totals sum across them.
    std::vector<std::string> entries = std::vector<std::string>(
        {test::DataPath("stats_example/user1.wlg"), test::DataPath("stats_example/user2.wlg")});
    prompts.usage = UsageStatisticsParams{Local(2024, 3, 1, 10, 15), Local(2024, 3, 5, 9, 0), ""};
    ReportContext context{prompts, 0, {}, {}};
    prompts.savePath = dir.File("stat.csv");
    ASSERT_EQ(RunUsageStatisticsReport(entries, context), ReportOutcome::Written);
    prompts.savePath = dir.File("stat.xlsx");
    ASSERT_EQ(RunUsageStatisticsReport(entries, context), ReportOutcome::Written);
    const std::vector<std::string> stats = test::CalcSheetsAsCsv(dir.File("stat.xlsx"), 1);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(CsvGrid(stats[0]), CsvGrid(Cp1251ToUtf8(test::ReadBytes(dir.File("stat.csv")))));

    const std::uint32_t sheetRows = 40;
    const Written w = Consolidated(Fields(true, true, true, true), sheetRows);
    const std::vector<Grid> expected =
        ExpectedSheets(CsvGrid(w.csv), w.headerRows, sheetRows - w.headerRows - 1, true);
    ASSERT_GE(expected.size(), 3u);
    const std::vector<std::string> shown = test::CalcSheetsAsCsv(w.xlsxPath, expected.size());
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(CsvGrid(shown[i]), expected[i]) << i;
}

TEST_F(ReportWorkbookTest, TextFileOfMoreLinesThanASheetHoldsWarnsBeforeTheOpenQuestion) {
    struct Case {
        const char* name;
        bool workbook;
        std::uint64_t lines;
        bool warned;
        bool counted;  // the body counts its line feeds itself
    };
    const Case cases[] = {
        {"a sheet's worth", false, kXlsxSheetRows, false, false},
        {"one line more", false, kXlsxSheetRows + 1, true, false},
        {"one line more, counted by the body", false, kXlsxSheetRows + 1, true, true},
        {"a sheet's worth, counted by the body", false, kXlsxSheetRows, false, true},
        {"a workbook", true, kXlsxSheetRows + 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MemoryReportFile file;
        test::ScriptedReportPrompts p;
        // The last line ends without a line end, as a report's totals do.
        const auto body = [&](ReportFile& f) {
            std::string lines;
            for (std::uint64_t i = 1; i < c.lines; ++i) lines += "1;\r\n";
            if (c.counted) return f.WriteCounted(lines, c.lines - 1) && f.WriteCounted("2;", 0);
            return f.Write(lines) && f.Write("2;");
        };
        EXPECT_EQ(SaveReportFile("r", {}, body, p, test::OpenerOf(file), c.workbook), ReportOutcome::Written);
        std::vector<std::string> expected;
        if (c.warned)
            expected.push_back(
                "Message Warning Ok Отчет содержит 1048577 строк, а электронная таблица показывает из них "
                "только "
                "первые 1 048 576. Чтобы открыть отчет целиком, сохраните его как книгу Excel (*.xlsx).");
        expected.push_back("Message Question YesNo Открыть созданный файл?");
        EXPECT_EQ(p.log, expected);
    }
}

TEST_F(ReportWorkbookTest, FailedWriteOfTheWorkbookIsReportedAndNotOfferedForOpening) {
    const std::vector<std::string> entries =
        std::vector<std::string>({test::DataPath("stats_example/user1.wlg")});
    prompts.usage = UsageStatisticsParams{Local(2024, 3, 1), Local(2024, 3, 5), ""};
    prompts.savePath = dir.File("stat.xlsx");
    test::MemoryReportFile file;
    file.failAt = 2;  // the header write is empty; the workbook's first part fails
    ReportContext context{prompts, 0, {}, test::OpenerOf(file)};
    EXPECT_EQ(RunUsageStatisticsReport(entries, context), ReportOutcome::WriteFailed);
    EXPECT_EQ(prompts.log.back(), "Message Error Ok Не удалось записать файл");
    // A workbook starts as a zip archive, never with the CSV header's text.
    test::MemoryReportFile whole;
    prompts.log.clear();
    ReportContext again{prompts, 0, {}, test::OpenerOf(whole)};
    EXPECT_EQ(RunUsageStatisticsReport(entries, again), ReportOutcome::Written);
    EXPECT_EQ(whole.bytes.substr(0, 2), "PK");
}

}  // namespace
}  // namespace kavus
