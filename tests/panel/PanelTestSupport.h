#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "panel/AppSettings.h"
#include "platform/LocalTime.h"
#include "protocol/ProtoRecord.h"

namespace kavus::test {

// The silence timeout of the one settings block, put back afterwards.
class SilenceGuard {
public:
    explicit SilenceGuard(std::int32_t minutes) : previous_(CurrentSettings().NoStatusTimeout) {
        CurrentSettings().NoStatusTimeout = minutes;
    }
    ~SilenceGuard() { CurrentSettings().NoStatusTimeout = previous_; }
    SilenceGuard(const SilenceGuard&) = delete;
    SilenceGuard& operator=(const SilenceGuard&) = delete;

private:
    std::int32_t previous_;
};

inline ProtoRecord Rec(std::int32_t status, TimeValue time, std::string user, std::string project = {},
                       std::string task = {}) {
    ProtoRecord r;
    r.status = status;
    r.time = time;
    r.user = std::move(user);
    r.project = std::move(project);
    r.task = std::move(task);
    return r;
}

inline std::string Lines(const std::vector<ProtoRecord>& records) {
    std::string text;
    for (const ProtoRecord& r : records) text += r.FormatLine();
    return text;
}

}  // namespace kavus::test
