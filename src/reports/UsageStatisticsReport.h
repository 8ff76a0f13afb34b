#pragma once

// The time-usage statistics report: per user, the time of each project type,
// the total and the useful time over a period.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Prompts.h"
#include "reports/IntervalStore.h"
#include "reports/ReportFile.h"

namespace kavus {

struct UserTypeTotals {
    std::string user;
    // Seconds per project type code 0 to 4.
    std::array<std::int64_t, 5> seconds{};
};

// The report's header lines after the common ones: the user filter line when
// filtered, an empty line and the column headings.
std::string FormatUsageStatisticsHeaderLines(const std::string& userFilter);

// The users' rows over the intervals that start within [from, to] (and
// belong to userFilter unless it is empty), sorted by name; the warnings are
// added to warningText.
std::vector<UserTypeTotals> CountUsageStatistics(const IntervalStore& store, TimeValue from, TimeValue to,
                                                 const std::string& userFilter, std::int64_t limit,
                                                 std::string& warningText, unsigned threads = 1);

// Rows and totals line for the intervals that start within [from, to] (and
// belong to userFilter unless it is empty); shows the warnings before the
// rows. False when a write failed. The intervals are counted on up to
// `threads` threads (0: the default).
bool WriteUsageStatisticsBody(ReportFile& file, const IntervalStore& store, TimeValue from, TimeValue to,
                              const std::string& userFilter, std::int64_t limit, Prompts& prompts,
                              unsigned threads = 1);

// The same rows as a workbook under the CSV header, counted as the text's.
// False when the workbook could not be made or written.
bool WriteUsageStatisticsWorkbook(ReportFile& file, std::string_view header, const IntervalStore& store,
                                  TimeValue from, TimeValue to, const std::string& userFilter,
                                  std::int64_t limit, Prompts& prompts, unsigned threads = 1);

}  // namespace kavus
