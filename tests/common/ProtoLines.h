#pragma once

// Protocol records and their lines, from the fields a test cares about.

#include <cstdint>
#include <string>
#include <utility>

#include "platform/LocalTime.h"
#include "protocol/ProtoRecord.h"

namespace kavus::test {

inline ProtoRecord Record(std::int32_t status, TimeValue time, std::string user, std::string project = {},
                          std::string task = {}, std::int32_t projectType = 0) {
    ProtoRecord r;
    r.status = status;
    r.time = time;
    r.user = std::move(user);
    r.project = std::move(project);
    r.task = std::move(task);
    r.projectType = projectType;
    return r;
}

// The record's line as a client writes it, line end included.
inline std::string Line(std::int32_t status, TimeValue time, std::string user, std::string project = {},
                        std::string task = {}, std::int32_t projectType = 0) {
    return Record(status, time, std::move(user), std::move(project), std::move(task), projectType)
        .FormatLine();
}

}  // namespace kavus::test
