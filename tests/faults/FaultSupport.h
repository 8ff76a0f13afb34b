#pragma once

// What the fault tests share besides the common helpers.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/Files.h"
#include "common/FillingReportFile.h"
#include "common/LocalTimes.h"
#include "common/ProtoLines.h"
#include "common/ScriptedReportPrompts.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "platform/LocalTime.h"
#include "reports/ReportRun.h"

namespace kavus::test {

inline bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace kavus::test
