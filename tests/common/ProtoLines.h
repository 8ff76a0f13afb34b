#pragma once

// Protocol records and their lines, from the fields a test cares about: the
// one way the tests build what a client writes.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A line with its stamp given as text (14 digits, or whatever a damaged line
// holds) and its names written as they are, without quoting.
inline std::string Line(int status, std::string_view stamp, std::string_view user, std::string_view project,
                        std::string_view task, int projectType) {
    std::string line = std::to_string(status);
    line.append(";").append(stamp).append(";").append(user).append(";").append(project);
    line.append(";").append(task).append(";").append(std::to_string(projectType)).append(";\r\n");
    return line;
}

// The records' lines, one after another.
inline std::string Lines(const std::vector<ProtoRecord>& records) {
    std::string text;
    for (const ProtoRecord& r : records) r.AppendLine(text);
    return text;
}

}  // namespace kavus::test
