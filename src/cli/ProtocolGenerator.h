#pragma once

// Realistic protocol folders for demonstrations and measurements: one file per
// user, as the client program would have written them over a stretch of days.
// The content of a user's day depends only on the seed, the user's number and
// the date, so a later "now" gives the same history with more days after it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/LocalTime.h"

namespace kavus::cli {

struct GeneratorOptions {
    std::string folder;       // created when missing
    std::uint64_t users = 0;  // 1 ..
    std::uint64_t days = 0;   // calendar days, the last one being the day of now
    std::uint64_t seed = 1;
    TimeValue now = 0;     // records of the day of now stop at now
    unsigned threads = 0;  // 0: one per core
    // For a demonstration at any hour: today is a working day for everyone,
    // its plan squeezed or stretched so that now falls in the afternoon
    // (most at work, some finished), and the client of the second user has
    // gone silent since the early afternoon.
    bool fullSwing = false;
};

// The kinds of bad line that a protocol may hold after the client died while
// writing, or after a damaged copy. Each is a separate kind so that tests and
// readers can count them.
enum class BadLineKind {
    TooFewFields,
    BadStatus,
    StampLength,
    BadMonth,
    BadDay,
    BadHour,
    BadMinute,
    BadSecond,
    YearBelow1900,
    UnterminatedQuote,
    Count,
};

struct GeneratorTotals {
    std::uint64_t files = 0;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    std::uint64_t workingDays = 0;  // user-days that hold records
    std::uint64_t badLines[static_cast<int>(BadLineKind::Count)] = {};
    std::uint64_t shortStamps = 0;  // lines with a 12-digit stamp
    std::uint64_t fiveFieldLines = 0;
};

// The file name (without folder) of user number index, e.g. "ivanov.ip.wlg".
std::string GeneratedFileName(std::uint64_t index);

// The whole content of one user's protocol.
std::string GenerateProtocolText(const GeneratorOptions& options, std::uint64_t index,
                                 GeneratorTotals& totals);

// Writes every file; false with a message (UTF-8, for the terminal)
// when the folder cannot be made or a file cannot be written.
bool GenerateProtocolFolder(const GeneratorOptions& options, GeneratorTotals& totals, std::string& error);

}  // namespace kavus::cli
