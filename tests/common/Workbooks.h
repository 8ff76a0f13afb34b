#pragma once

// Reading a written workbook back with tools of its own: openpyxl for the
// cells as stored, LibreOffice Calc for the sheets as a spreadsheet computes
// and shows them. Either is optional; the tests that need one skip without it.
// The build hands in KAVUS_PYTHON_OPENPYXL, KAVUS_XLSX_CELLS and KAVUS_SOFFICE.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"
#include "TempDir.h"

namespace kavus::test {

struct StoredCell {
    std::string type;    // s, n, d, f
    std::string format;  // the number format
    std::string value;   // text, or the stored number
    std::string formula;
    double Number() const { return std::strtod(value.c_str(), nullptr); }
};

struct StoredSheet {
    std::string name;
    std::string frozen;                       // the first cell below and right of the frozen panes
    std::string filter;                       // the auto-filter range
    std::string widths;                       // "A=12,B=20,..."
    std::map<std::string, StoredCell> cells;  // by reference, "B9"

    const StoredCell* At(const std::string& ref) const {
        const auto it = cells.find(ref);
        return it == cells.end() ? nullptr : &it->second;
    }
};

inline bool HaveOpenpyxl() {
#ifdef KAVUS_PYTHON_OPENPYXL
    return std::string_view(KAVUS_PYTHON_OPENPYXL).size() > 0;
#else
    return false;
#endif
}

inline bool HaveCalc() {
#ifdef KAVUS_SOFFICE
    return std::string_view(KAVUS_SOFFICE).size() > 0;
#else
    return false;
#endif
}

inline std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            out.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            out.back() += e == 't' ? '\t' : e == 'r' ? '\r' : e == 'n' ? '\n' : e;
        } else {
            out.back() += c;
        }
    }
    return out;
}

// The sheets of the workbook in their order; empty when it cannot be read.
inline std::vector<StoredSheet> ReadStoredSheets(const std::string& path) {
    std::vector<StoredSheet> sheets;
#ifdef KAVUS_PYTHON_OPENPYXL
    const TempDir out("kavus-xlsx-");
    const std::string command = std::string("'") + KAVUS_PYTHON_OPENPYXL + "' '" + KAVUS_XLSX_CELLS + "' '" +
                                path + "' >'" + out.File("cells") + "' 2>'" + out.File("errors") + "'";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "reading " << path << " failed: " << ReadBytes(out.File("errors"));
        return sheets;
    }
    const std::string text = ReadBytes(out.File("cells"));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::vector<std::string> f = SplitTabs(text.substr(start, end - start));
        start = end + 1;
        if (f[0] == "sheet" && f.size() >= 5) {
            sheets.push_back(StoredSheet{f[1], f[2], f[3], f[4], {}});
        } else if (f[0] == "cell" && f.size() >= 7 && !sheets.empty()) {
            sheets.back().cells[f[2]] = StoredCell{f[3], f[4], f[5], f[6]};
        }
    }
#else
    (void)path;
#endif
    return sheets;
}

// Every sheet as LibreOffice Calc shows it after computing every formula
// again, as ";"-separated UTF-8 text: one text per sheet, in order.
inline std::vector<std::string> CalcSheetsAsCsv(const std::string& path, std::size_t sheetCount) {
    std::vector<std::string> texts;
#ifdef KAVUS_SOFFICE
    const TempDir work("kavus-calc-");
    // A profile of its own, told to recompute formulas of every loaded
    // workbook instead of trusting the results stored with them.
    const std::filesystem::path user = std::filesystem::path(work.Root()) / "profile" / "user";
    std::filesystem::create_directories(user);
    WriteBytes(
        (user / "registrymodifications.xcu").string(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
        "oor:op=\"fuse\"><value>0</value></prop></item>\n"
        "</oor:items>\n");
    const std::string source = work.File("book.xlsx");
    std::filesystem::copy_file(path, source);
    // Field ";", text '"', UTF-8, cells as shown, every sheet to a file of
    // its own.
    const std::string command =
        std::string("'") + KAVUS_SOFFICE + "' -env:UserInstallation=file://" + work.Root() +
        "/profile --headless --norestore --convert-to " +
        "'csv:Text - txt - csv (StarCalc):59,34,76,1,,0,false,true,true,false,false,-1' " + "--outdir '" +
        work.Root() + "/out' '" + source + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "LibreOffice failed on " << path;
        return texts;
    }
    // One sheet is written under the book's name, several under the book's
    // name and the sheet's.
    const std::filesystem::path out = std::filesystem::path(work.Root()) / "out";
    if (sheetCount == 1) {
        texts.push_back(ReadBytes((out / "book.csv").string()));
        if (texts.back().empty()) texts.back() = ReadBytes((out / "book-Отчет.csv").string());
        return texts;
    }
    for (std::size_t i = 0; i < sheetCount; ++i) {
        const std::string sheet = i == 0 ? "Отчет" : "Отчет (" + std::to_string(i + 1) + ")";
        texts.push_back(ReadBytes((out / ("book-" + sheet + ".csv")).string()));
    }
#else
    (void)path;
    (void)sheetCount;
#endif
    return texts;
}

// A day's number as a spreadsheet counts days (1899-12-30 is 0).
inline double SpreadsheetDay(int year, int month, int day) {
    // Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant).
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468 + 25569.0;
}

}  // namespace kavus::test
