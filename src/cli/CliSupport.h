#pragma once

// Shared pieces of the kavus-cli commands: argument reading, terminal output
// in UTF-8 (or raw Windows-1251), dates and stamps on the command line.

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LocalTime.h"

namespace kavus::cli {

// "--name value" options, "--flag" switches and positional arguments, in the
// order given. Options named in takesValue consume the next argument.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // without the leading "--"
    std::vector<std::string> flags;
    std::string error;  // set when an option lacks its value

    bool Has(const std::string& flag) const;
    std::optional<std::string> Get(const std::string& option) const;
};
Arguments ParseArguments(int argc, char** argv, int first, const std::vector<std::string>& takesValue);

// Writes Windows-1251 text to a stream: converted to UTF-8 unless raw.
void WriteText(std::FILE* stream, std::string_view cp1251, bool raw);

// YYYYMMDDhhmmss (local time) -> time value.
bool ParseNowStamp(std::string_view text, TimeValue& out);
// YYYY-MM-DD (local date, at 00:00:00) -> time value.
bool ParseIsoDate(std::string_view text, TimeValue& out);
// A whole decimal number, optionally signed.
bool ParseInteger(std::string_view text, long long& out);

}  // namespace kavus::cli
