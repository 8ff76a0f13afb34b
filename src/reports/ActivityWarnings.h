#pragma once

// Activities that ran without a break for longer than the configured limit.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/LocalTime.h"
#include "platform/Prompts.h"

namespace kavus {

// Adds one warning line to warningText when duration exceeds limit (seconds;
// 0 or less turns the warnings off). Lines are separated by CR LF.
void AppendActivityWarning(std::string& warningText, TimeValue time, std::string_view user,
                           std::string_view project, std::string_view task, std::int64_t duration,
                           std::int64_t limit);

// Shows the collected warnings, when there are any.
void ShowActivityWarnings(Prompts& prompts, const std::string& warningText);

}  // namespace kavus
