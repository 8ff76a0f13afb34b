#pragma once

// A report as a spreadsheet workbook: the rows of the CSV file as cells that
// a spreadsheet can count with. Durations are time cells of whole minutes
// shown as [h]:mm, minute counts are numbers, dates are date cells, and the
// totals row sums the rows by formulas.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reports/ReportFile.h"

namespace kavus {

enum class XlsxColumn { Text, Date, Duration, Minutes };

// One cell of a data row.
struct XlsxCell {
    std::string_view text;  // Text: Windows-1251
    // Date: a time value on the day; Duration and Minutes: whole minutes.
    std::int64_t value = 0;
    // Duration and Minutes: a formula that gives value, with '#' standing for
    // the number of the cell's row; empty for a plain value.
    std::string_view formula;
};

// The rows a sheet holds at most.
inline constexpr std::uint32_t kXlsxSheetRows = 1048576;

// Suffix of the file name that asks for a workbook instead of the CSV text,
// compared without regard to ASCII case.
bool IsXlsxPath(std::string_view path);

class ReportWorkbook {
public:
    // The header is the CSV header of the same report: its lines become the
    // first rows of every sheet, split at the semicolons, and its last line
    // holds the headings of the columns. Rows beyond sheetRows go on to a
    // further sheet with the same header.
    ReportWorkbook(std::string_view csvHeader, std::vector<XlsxColumn> columns,
                   std::uint32_t sheetRows = kXlsxSheetRows);
    ~ReportWorkbook();
    ReportWorkbook(const ReportWorkbook&) = delete;
    ReportWorkbook& operator=(const ReportWorkbook&) = delete;

    // False when the workbook cannot be started; nothing else works then.
    [[nodiscard]] bool Open();
    // One cell per column, in column order.
    [[nodiscard]] bool AddRow(std::span<const XlsxCell> cells);
    // The last row: the label in the first column and under every Duration
    // and Minutes column the sum of its rows over all sheets.
    [[nodiscard]] bool AddTotals(std::string_view label);
    // Ends the workbook and writes its bytes into the file.
    [[nodiscard]] bool WriteTo(ReportFile& file);

    std::uint64_t RowCount() const { return rowCount_; }
    std::size_t SheetCount() const;

private:
    struct Book;
    std::unique_ptr<Book> book_;
    std::uint64_t rowCount_ = 0;
};

}  // namespace kavus
