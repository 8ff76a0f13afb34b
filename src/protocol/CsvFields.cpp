#include "protocol/CsvFields.h"

#include <cstring>

#include "platform/Text1251.h"

namespace kavus {

static_assert(IsCsvBlank(' ') && IsCsvBlank('\t') && IsCsvBlank('\n') && IsCsvBlank('\r') &&
              !IsCsvBlank('\0') && !IsCsvBlank('\v') && !IsCsvBlank('\f') && !IsCsvBlank('!') &&
              !IsCsvBlank(';') && !IsCsvBlank('\xA0'));

bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields, std::string& errorText) {
    errorText.clear();
    bool result = true;
    std::string_view rest = line;
    while (!rest.empty()) {
        std::string_view field;
        bool quoted = false;
        if (!CutCsvField(rest, field, quoted)) {
            errorText.clear();
            errorText += "неверный формат строки ["_w;
            errorText += line;
            errorText += ']';
            result = false;
        }
        if (quoted) {
            fields.push_back(UnquoteCsvField(field));
        } else {
            fields.emplace_back(field);
        }
    }
    return result;
}

void AppendQuotedCsvField(std::string& out, std::string_view text) {
    bool needsQuotes = false;
    for (const char c : text) needsQuotes |= (c == '"') | (c == ';');
    if (!needsQuotes) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string QuoteCsvField(std::string_view text) {
    std::string out;
    AppendQuotedCsvField(out, text);
    return out;
}

namespace {

bool FormulaLike(std::string_view text) {
    if (text.empty()) return false;
    const char c = text.front();
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

}  // namespace

void AppendReportText(std::string& out, std::string_view text) {
    // A lone CR or LF inside a name (the protocol keeps them) ends the row
    // for a spreadsheet unless the cell is quoted: the rest of the name would
    // start a row of its own, unguarded, and shift the figures after it.
    const bool breaksLine = text.find_first_of("\r\n") != std::string_view::npos;
    if (!FormulaLike(text) && !breaksLine) {
        AppendQuotedCsvField(out, text);
        return;
    }
    std::string cell;
    cell.reserve(text.size() + 1);
    if (FormulaLike(text)) cell += '\'';
    cell += text;
    if (!breaksLine) {
        AppendQuotedCsvField(out, cell);
        return;
    }
    out += '"';
    for (const char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string_view ReportTextValue(std::string_view cell) {
    if (cell.size() >= 2 && cell.front() == '\'' && FormulaLike(cell.substr(1))) cell.remove_prefix(1);
    return cell;
}

std::string QuoteReportText(std::string_view text) {
    std::string out;
    AppendReportText(out, text);
    return out;
}

std::string UnquoteCsvField(std::string_view text) {
    if (text.size() < 2 || text.front() != '"') return std::string(text);
    // The last character goes whatever it is: a field cut short by a missing
    // closing quote loses its final character all the same.
    std::string out;
    AppendUnquotedInner(out, text.substr(1, text.size() - 2));
    return out;
}

void AppendUnquotedInner(std::string& out, std::string_view inner) {
    out.reserve(out.size() + inner.size());
    // Runs up to and including a quote are copied whole; the quote that
    // doubles it is skipped.
    std::size_t from = 0;
    while (from < inner.size()) {
        const std::size_t quote = inner.find('"', from);
        if (quote == std::string_view::npos) {
            out.append(inner.substr(from));
            return;
        }
        out.append(inner.substr(from, quote + 1 - from));
        from = quote + 1;
        if (from < inner.size() && inner[from] == '"') ++from;
    }
}

std::string JoinFields(const std::vector<std::string>& fields) {
    std::string out;
    for (const auto& f : fields) {
        AppendQuotedCsvField(out, f);
        out += ';';
    }
    return out;
}

}  // namespace kavus
