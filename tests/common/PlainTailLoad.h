#pragma once

// The tail load of a panel row in its plain form: every pass reads the whole,
// larger window from the file again and parses it from scratch. The panel
// uses a faster way to the same records; the fault tests and the tail fuzz
// target compare the two.

#include <cstdint>
#include <string>

#include "panel/UserEntry.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"
#include "protocol/LogParser.h"

namespace kavus::test {

inline bool PlainLoadProtocolTail(CLogParser& parser, const std::string& path, std::string& errorText,
                                  int& passes) {
    const TimeValue todayStart = StartOfLocalDay(Now());
    passes = 0;
    for (std::uint64_t window = TailStep;; window += TailStep) {
        parser.records.clear();
        parser.errorText.clear();
        bool wholeFile = false;
        const bool read = parser.ReadFileTail(path, window, wholeFile);
        ++passes;
        errorText = parser.errorText;
        parser.errorText.clear();
        if (!read) return false;
        if (wholeFile) return true;
        if (parser.records.empty()) continue;
        parser.SortByTime();
        if (parser.records.front().time < todayStart) return true;
    }
}

}  // namespace kavus::test
