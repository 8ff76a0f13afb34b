#pragma once

// Field quoting for ";"-separated text, shared by protocol lines, the
// parser's error text and the report files.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavus {

// CR, LF, TAB or blank: one comparison for every byte above the blank,
// which is nearly every byte a trim looks at.
constexpr bool IsCsvBlank(char c) {
    const auto u = static_cast<unsigned char>(c);
    constexpr std::uint64_t kBlanks = std::uint64_t{1} << ' ' | std::uint64_t{1} << '\t' |
                                      std::uint64_t{1} << '\n' | std::uint64_t{1} << '\r';
    return u <= ' ' && ((kBlanks >> u) & 1) != 0;
}

// The four characters CR, LF, TAB and blank removed from both ends.
constexpr std::string_view TrimBlanks(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsCsvBlank(text[begin])) ++begin;
    while (end > begin && IsCsvBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// The first semicolon of a field's text; inline, because the fields are a
// few bytes long and a library call costs more than the search.
inline std::size_t FindSemicolon(std::string_view text) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i semicolons = _mm_set1_epi8(';');
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, semicolons)));
        if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits));
    }
#endif
    for (; i < size; ++i)
        if (data[i] == ';') return i;
    return std::string_view::npos;
}

// Cuts the first field off the front of rest (which is not empty): field
// becomes its text, trimmed, quotes and all, and rest what follows its
// separator. A field is quoted when it begins with a double quote; the
// opening quote sets the inside flag and every quote after it flips it, so
// that a doubled quote inside the value leaves it as it was. False when a
// quoted field is never closed: the field is then all of rest, trimmed.
inline bool CutCsvField(std::string_view& rest, std::string_view& field, bool& quoted) {
    quoted = rest.front() == '"';
    std::size_t separator = std::string_view::npos;
    bool closed = true;
    if (quoted) {
        bool inside = true;
        for (std::size_t i = 1; i < rest.size(); ++i) {
            if (rest[i] == '"') {
                inside = !inside;
            } else if (rest[i] == ';' && !inside) {
                separator = i;
                break;
            }
        }
        closed = !inside || separator != std::string_view::npos;
    } else {
        separator = FindSemicolon(rest);
    }
    if (separator != std::string_view::npos) {
        field = TrimBlanks(rest.substr(0, separator));
        rest.remove_prefix(separator + 1);
    } else {
        field = TrimBlanks(rest);
        rest = {};
    }
    return closed;
}

// Appends the fields of one line; false (and errorText set) when the line ends
// inside an open quote. The fields are still produced in that case.
bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields, std::string& errorText);

// The text ready to stand as one field: quoted when it holds '"' or ';'.
std::string QuoteCsvField(std::string_view text);
void AppendQuotedCsvField(std::string& out, std::string_view text);

// A name as a report cell: spreadsheets take a cell that begins with '=',
// '+', '-', '@', TAB or CR for a formula, and names come from files that any
// employee writes; such a text gets a leading apostrophe, which a
// spreadsheet shows as text. Then quoted like any field, and also when it
// holds a CR or LF, so that the name stays one cell.
std::string QuoteReportText(std::string_view text);
void AppendReportText(std::string& out, std::string_view text);
// The name that a report cell (already unquoted) was written from.
std::string_view ReportTextValue(std::string_view cell);

// The value of a quoted field.
std::string UnquoteCsvField(std::string_view text);
// Appends the inside of a quoted field (without its first and last
// character) with every pair of double quotes made one.
void AppendUnquotedInner(std::string& out, std::string_view inner);

// Each field quoted as needed and followed by ";".
std::string JoinFields(const std::vector<std::string>& fields);

}  // namespace kavus
