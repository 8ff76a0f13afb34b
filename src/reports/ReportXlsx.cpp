#include "reports/ReportXlsx.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/FileAccess.h"
#include "platform/LocalTime.h"
#include "platform/PrivateTempFolder.h"
#include "platform/Text1251.h"
#include "protocol/CsvFields.h"

namespace kavus {

namespace {

// The most characters a cell holds; longer names are cut.
constexpr std::size_t kMaxCellChars = 32767;
constexpr double kMinutesPerDay = 1440.0;
constexpr std::size_t kMaxColumnWidth = 60;
// SUM takes at most 255 arguments, one range per sheet.
constexpr std::size_t kMaxSummedSheets = 255;

// The fields of one CSV line, unquoted, without trimming anything: a
// spreadsheet shows the blanks a name has.
std::vector<std::string> SplitFields(std::string_view line) {
    std::vector<std::string> fields;
    while (!line.empty()) {
        std::size_t end = 0;
        if (line.front() == '"') {
            bool inside = true;
            end = 1;
            for (; end < line.size(); ++end) {
                if (line[end] == '"') inside = !inside;
                if (line[end] == ';' && !inside) break;
            }
            fields.push_back(UnquoteCsvField(line.substr(0, end)));
        } else {
            end = std::min(line.find(';'), line.size());
            fields.emplace_back(line.substr(0, end));
        }
        line.remove_prefix(std::min(end + 1, line.size()));
    }
    return fields;
}

std::vector<std::vector<std::string>> SplitHeader(std::string_view header) {
    std::vector<std::vector<std::string>> rows;
    while (!header.empty()) {
        const std::size_t end = std::min(header.find("\r\n"), header.size());
        rows.push_back(SplitFields(header.substr(0, end)));
        header.remove_prefix(std::min(end + 2, header.size()));
    }
    return rows;
}

// "05/03/2024 14:22", the creation line of the header.
bool ParseCreationStamp(const std::string& text, lxw_datetime& out) {
    int d = 0, m = 0, y = 0, h = 0, min = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2d/%2d/%4d %2d:%2d%c", &d, &m, &y, &h, &min, &tail) != 5) return false;
    out = lxw_datetime{y, m, d, h, min, 0.0};
    return true;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// A spreadsheet reads "_xHHHH_" in a text as the character HHHH. A control
// character, which XML cannot hold, is written so; an underscore that would
// begin such a group by itself (a name "_x0041_" would show as "A") is
// written as the group of the underscore. The result counts its characters.
std::string EscapeCellText(std::string_view utf8, std::size_t& chars) {
    std::string groups;
    std::vector<bool> literal;
    for (const char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 && ch != '\t' && ch != '\n') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            groups += "_x00";
            groups += kHex[byte >> 4];
            groups += kHex[byte & 0xF];
            groups += '_';
            literal.insert(literal.end(), 7, false);
        } else {
            groups += ch;
            literal.push_back(true);
        }
    }
    std::string out;
    chars = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i] == '_' && literal[i] && i + 6 < groups.size() && groups[i + 1] == 'x' &&
            std::all_of(groups.begin() + static_cast<std::ptrdiff_t>(i + 2),
                        groups.begin() + static_cast<std::ptrdiff_t>(i + 6), IsHexDigit) &&
            groups[i + 6] == '_') {
            out += "_x005F_";
            chars += 7;
            continue;
        }
        out += groups[i];
        chars += (static_cast<unsigned char>(groups[i]) & 0xC0) != 0x80 ? 1 : 0;
    }
    return out;
}

std::string CellText(std::string_view cp1251) {
    std::size_t keep = std::min(cp1251.size(), kMaxCellChars);
    for (;;) {
        std::size_t chars = 0;
        std::string text = EscapeCellText(Cp1251ToUtf8(cp1251.substr(0, keep)), chars);
        // The library refuses a text of more characters than a cell holds.
        if (chars <= kMaxCellChars) return text;
        keep -= std::min(keep, (chars - kMaxCellChars + 6) / 7 + 1);
    }
}

std::string ColumnLetters(std::size_t col) {
    std::string letters;
    for (std::size_t n = col + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters;
}

std::size_t DigitCount(std::int64_t v) { return std::to_string(v).size(); }

}  // namespace

bool IsXlsxPath(std::string_view path) {
    constexpr std::string_view suffix = ".xlsx";
    if (path.size() < suffix.size()) return false;
    const std::string_view tail = path.substr(path.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

struct ReportWorkbook::Book {
    std::vector<std::vector<std::string>> header;
    std::vector<XlsxColumn> columns;
    std::uint32_t dataRowsPerSheet = 1;

    PrivateTempFolder temp;
    std::string path;
    std::string tmpdir;  // the library asks for a mutable text
    lxw_workbook* wb = nullptr;
    lxw_format* duration = nullptr;
    lxw_format* minutes = nullptr;
    lxw_format* date = nullptr;
    lxw_format* stamp = nullptr;
    lxw_format* heading = nullptr;
    lxw_format* totalDuration = nullptr;
    lxw_format* totalMinutes = nullptr;
    lxw_format* totalLabel = nullptr;

    struct Sheet {
        lxw_worksheet* ws;
        std::string name;    // UTF-8
        std::uint32_t rows;  // data rows
        bool filtered;
    };
    std::vector<Sheet> sheets;
    std::vector<std::size_t> widths;
    std::vector<std::int64_t> sums;
    bool failed = false;
    bool finished = false;

    ~Book() {
        if (wb != nullptr) lxw_workbook_free(wb);
    }

    std::uint32_t FirstDataRow() const { return static_cast<std::uint32_t>(header.size()); }
    std::uint32_t NextRow() const { return FirstDataRow() + sheets.back().rows; }

    void Check(lxw_error e) { failed |= e != LXW_NO_ERROR; }

    void Widen(std::size_t col, std::size_t chars) {
        if (col < widths.size()) widths[col] = std::max(widths[col], std::min(chars, kMaxColumnWidth));
    }

    void WriteText(lxw_worksheet* ws, std::uint32_t row, std::size_t col, std::string_view cp1251,
                   lxw_format* format) {
        if (cp1251.empty()) return;
        // Always a string cell, never a formula: a name such as
        // =HYPERLINK(...) stays the text it is.
        Check(worksheet_write_string(ws, row, static_cast<lxw_col_t>(col), CellText(cp1251).c_str(), format));
    }

    bool AddSheet() {
        std::string name = Cp1251ToUtf8("Отчет"_w);
        if (!sheets.empty()) name += " (" + std::to_string(sheets.size() + 1) + ")";
        lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
        if (ws == nullptr) return false;
        sheets.push_back(Sheet{ws, name, 0, false});
        for (std::size_t r = 0; r < header.size(); ++r) {
            const std::vector<std::string>& fields = header[r];
            const bool headings = r + 1 == header.size();
            // The last text of a row runs on into the empty cells to its
            // right; the texts before it need their column wide enough.
            std::size_t last = fields.size();
            while (last > 0 && fields[last - 1].empty()) --last;
            for (std::size_t c = 0; c < fields.size(); ++c) {
                const auto row = static_cast<std::uint32_t>(r);
                lxw_datetime stamp{};
                if (r == 0 && c == 0 && ParseCreationStamp(fields[c], stamp)) {
                    Check(worksheet_write_datetime(ws, row, 0, &stamp, this->stamp));
                    Widen(0, fields[c].size());
                    continue;
                }
                WriteText(ws, row, c, fields[c], headings ? heading : nullptr);
                if (headings || c + 1 < last) Widen(c, fields[c].size());
            }
        }
        // The headings stay in sight while the rows scroll.
        worksheet_freeze_panes(ws, FirstDataRow(), 0);
        return !failed;
    }

    // Set while the sheet's last data row is still the library's current
    // row: it refuses ranges that end in rows it has already stored.
    void EndSheet() {
        Sheet& s = sheets.back();
        if (s.filtered) return;
        s.filtered = true;
        if (s.rows > 0 && !columns.empty())
            Check(worksheet_autofilter(s.ws, FirstDataRow() - 1, 0, FirstDataRow() + s.rows - 1,
                                       static_cast<lxw_col_t>(columns.size() - 1)));
    }

    // The rows of a column on every sheet, for SUM: "B9:B20" on the sheet of
    // the totals, "'Отчет'!B9:B20" on the others.
    std::string SumFormula(std::size_t col) const {
        std::string args;
        const std::string letters = ColumnLetters(col);
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            const Sheet& s = sheets[i];
            if (s.rows == 0) continue;
            if (!args.empty()) args += ',';
            if (i + 1 < sheets.size()) args += "'" + s.name + "'!";
            args += letters + std::to_string(FirstDataRow() + 1) + ":" + letters +
                    std::to_string(FirstDataRow() + s.rows);
        }
        return args.empty() ? std::string() : "=SUM(" + args + ")";
    }
};

ReportWorkbook::ReportWorkbook(std::string_view csvHeader, std::vector<XlsxColumn> columns,
                               std::uint32_t sheetRows)
    : book_(std::make_unique<Book>()) {
    book_->header = SplitHeader(csvHeader);
    if (book_->header.empty()) book_->header.emplace_back();
    book_->columns = std::move(columns);
    // One row of every sheet is kept for the totals, so that they can never
    // be left without room.
    const std::uint32_t used = book_->FirstDataRow() + 1;
    book_->dataRowsPerSheet = sheetRows > used ? sheetRows - used : 1;
    book_->widths.assign(book_->columns.size(), 0);
    book_->sums.assign(book_->columns.size(), 0);
}

ReportWorkbook::~ReportWorkbook() = default;

std::size_t ReportWorkbook::SheetCount() const { return book_->sheets.size(); }

bool ReportWorkbook::Open() {
    Book& b = *book_;
    if (!b.temp.ok() || b.temp.NarrowPath().empty()) return false;
    // The library writes the workbook by name and keeps the rows in files of
    // its own while they come; both stay in a folder nobody else can enter
    // until the bytes are copied into the report file. It opens them by
    // narrow names, which it reads in its own way on Windows.
    b.path = b.temp.NarrowPath() + "report.xlsx";
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    b.tmpdir = b.temp.NarrowPath();
    options.tmpdir = b.tmpdir.data();
    options.use_zip64 = LXW_FALSE;
    b.wb = workbook_new_opt(b.path.c_str(), &options);
    if (b.wb == nullptr) return false;
    const auto numberFormat = [&](const char* pattern, bool bold) {
        lxw_format* f = workbook_add_format(b.wb);
        if (pattern != nullptr) format_set_num_format(f, pattern);
        if (bold) format_set_bold(f);
        return f;
    };
    // [h] keeps counting hours past a day, as the CSV's hours do.
    b.duration = numberFormat("[h]:mm", false);
    b.minutes = numberFormat("0", false);
    b.date = numberFormat("yyyy/mm/dd", false);
    b.stamp = numberFormat("dd/mm/yyyy hh:mm", false);
    b.heading = numberFormat(nullptr, true);
    b.totalDuration = numberFormat("[h]:mm", true);
    b.totalMinutes = numberFormat("0", true);
    b.totalLabel = numberFormat(nullptr, true);
    return b.AddSheet();
}

bool ReportWorkbook::AddRow(std::span<const XlsxCell> cells) {
    Book& b = *book_;
    if (b.wb == nullptr || b.failed || b.finished) return false;
    if (b.sheets.back().rows >= b.dataRowsPerSheet) {
        b.EndSheet();
        if (!b.AddSheet()) return false;
    }
    lxw_worksheet* ws = b.sheets.back().ws;
    const std::uint32_t row = b.NextRow();
    const std::size_t n = std::min(cells.size(), b.columns.size());
    for (std::size_t c = 0; c < n; ++c) {
        const XlsxCell& cell = cells[c];
        const auto col = static_cast<lxw_col_t>(c);
        switch (b.columns[c]) {
            case XlsxColumn::Text:
                b.WriteText(ws, row, c, cell.text, nullptr);
                b.Widen(c, std::min(cell.text.size(), kMaxCellChars));
                break;
            case XlsxColumn::Date: {
                LocalFields f;
                if (!ToLocalFields(cell.value, f)) break;
                lxw_datetime day{f.year, f.month, f.day, 0, 0, 0.0};
                b.Check(worksheet_write_datetime(ws, row, col, &day, b.date));
                b.Widen(c, 10);
                break;
            }
            case XlsxColumn::Duration:
            case XlsxColumn::Minutes: {
                const bool isDuration = b.columns[c] == XlsxColumn::Duration;
                const double number = isDuration ? static_cast<double>(cell.value) / kMinutesPerDay
                                                 : static_cast<double>(cell.value);
                lxw_format* format = isDuration ? b.duration : b.minutes;
                if (cell.formula.empty()) {
                    b.Check(worksheet_write_number(ws, row, col, number, format));
                } else {
                    std::string formula;
                    for (const char ch : cell.formula) {
                        if (ch == '#')
                            formula += std::to_string(row + 1);
                        else
                            formula += ch;
                    }
                    b.Check(worksheet_write_formula_num(ws, row, col, formula.c_str(), format, number));
                }
                b.sums[c] += cell.value;
                // "h:mm" is the hours and three more characters.
                b.Widen(c, isDuration ? DigitCount(cell.value / 60) + 3 : DigitCount(cell.value));
                break;
            }
        }
    }
    ++b.sheets.back().rows;
    ++rowCount_;
    return !b.failed;
}

bool ReportWorkbook::AddTotals(std::string_view label) {
    Book& b = *book_;
    if (b.wb == nullptr || b.failed || b.finished) return false;
    b.EndSheet();
    lxw_worksheet* ws = b.sheets.back().ws;
    const std::uint32_t row = b.NextRow();
    // With no column of names or dates the first column is a sum itself, and
    // the row goes without its label.
    if (!b.columns.empty() && (b.columns[0] == XlsxColumn::Text || b.columns[0] == XlsxColumn::Date)) {
        b.WriteText(ws, row, 0, label, b.totalLabel);
        b.Widen(0, label.size());
    }
    for (std::size_t c = 0; c < b.columns.size(); ++c) {
        const XlsxColumn kind = b.columns[c];
        if (kind != XlsxColumn::Duration && kind != XlsxColumn::Minutes) continue;
        const bool isDuration = kind == XlsxColumn::Duration;
        const double number =
            isDuration ? static_cast<double>(b.sums[c]) / kMinutesPerDay : static_cast<double>(b.sums[c]);
        lxw_format* format = isDuration ? b.totalDuration : b.totalMinutes;
        const std::string formula = b.sheets.size() <= kMaxSummedSheets ? b.SumFormula(c) : std::string();
        // Without rows there is nothing to sum over; beyond the arguments
        // SUM takes, the sum stands as a number.
        if (formula.empty())
            b.Check(worksheet_write_number(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(c), number,
                                           format));
        else
            b.Check(worksheet_write_formula_num(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(c),
                                                formula.c_str(), format, number));
        b.Widen(c, isDuration ? DigitCount(b.sums[c] / 60) + 3 : DigitCount(b.sums[c]));
    }
    return !b.failed;
}

bool ReportWorkbook::WriteTo(ReportFile& file) {
    Book& b = *book_;
    if (b.wb == nullptr || b.finished) return false;
    b.finished = true;
    b.EndSheet();
    for (const Book::Sheet& s : b.sheets) {
        for (std::size_t c = 0; c < b.widths.size(); ++c) {
            if (b.widths[c] == 0) continue;
            b.Check(worksheet_set_column(s.ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                         static_cast<double>(b.widths[c] + 2), nullptr));
        }
    }
    // workbook_close frees the workbook whatever its result.
    const lxw_error closed = workbook_close(b.wb);
    b.wb = nullptr;
    if (b.failed || closed != LXW_NO_ERROR) return false;
    const PartReadFile in(b.path);
    std::uint64_t length = 0;
    if (!in.ok() || !in.Length(length)) return false;
    constexpr std::uint64_t kPiece = 1 << 20;
    std::string piece;
    for (std::uint64_t at = 0; at < length; at += kPiece) {
        if (!in.Read(at, std::min(kPiece, length - at), piece) || !file.Write(piece)) return false;
    }
    return true;
}

}  // namespace kavus
