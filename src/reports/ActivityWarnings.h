#pragma once

// Activities that ran without a break for longer than the configured limit.

#include <cstdint>
#include <string>

#include "platform/LocalTime.h"
#include "platform/Prompts.h"

namespace kavus {

struct ActivityInterval;

// Adds one warning line to warningText when duration exceeds limit (seconds;
// 0 or less turns the warnings off). Lines are separated by CR LF.
void AppendActivityWarning(std::string& warningText, TimeValue time, const std::string& user,
                           const std::string& project, const std::string& task, std::int64_t duration,
                           std::int64_t limit);
void AppendActivityWarning(std::string& warningText, const ActivityInterval& interval, std::int64_t limit);

// Shows the collected warnings, when there are any.
void ShowActivityWarnings(Prompts& prompts, const std::string& warningText);

}  // namespace kavus
