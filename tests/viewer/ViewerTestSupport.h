#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/ScriptedPrompts.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "platform/LocalTime.h"
#include "protocol/ProtoRecord.h"

namespace kavus::test {

inline ProtoRecord MakeRecord(TimeValue time, std::int32_t status, std::string project = "P",
                              std::string task = "T", std::int32_t type = 1, std::string user = "U") {
    ProtoRecord r;
    r.time = time;
    r.status = status;
    r.project = std::move(project);
    r.task = std::move(task);
    r.projectType = type;
    r.user = std::move(user);
    return r;
}

}  // namespace kavus::test
