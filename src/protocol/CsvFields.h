#pragma once

// Field quoting for ";"-separated text, shared by protocol lines, the
// parser's error text and the report files.

#include <string>
#include <string_view>
#include <vector>

namespace kavus {

// Appends the fields of one line; false (and errorText set) when the line ends
// inside an open quote. The fields are still produced in that case.
bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields, std::string& errorText);

// The text ready to stand as one field: quoted when it holds '"' or ';'.
std::string QuoteCsvField(std::string_view text);
void AppendQuotedCsvField(std::string& out, std::string_view text);

// The value of a quoted field.
std::string UnquoteCsvField(std::string_view text);
// Appends the inside of a quoted field (without its first and last
// character) with every pair of double quotes made one.
void AppendUnquotedInner(std::string& out, std::string_view inner);

// Each field quoted as needed and followed by ";".
std::string JoinFields(const std::vector<std::string>& fields);

// The four characters CR, LF, TAB and blank removed from both ends.
std::string_view TrimBlanks(std::string_view text);

}  // namespace kavus
