#pragma once

// What the report tests share: report files in memory, the panel's list of
// protocols and the fixtures' paths.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/ProtoLines.h"
#include "common/ReportReference.h"
#include "common/ScriptedReportPrompts.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "platform/LocalTime.h"
#include "platform/Text1251.h"
#include "reports/ReportRun.h"

namespace kavus::test {

// A report file in memory; it fails from its failAt-th write on (counting
// from 1; 0 never), or on closing.
class MemoryReportFile final : public ReportFile {
public:
    std::string bytes;
    int writes = 0;
    int failAt = 0;
    bool failClose = false;
    bool closed = false;

    // The line feeds the writer said its bytes hold, to be compared with
    // those of bytes; and the size of bytes after each write.
    std::uint64_t toldLineFeeds = 0;
    std::vector<std::size_t> ends;

    bool Write(std::string_view b) override {
        return WriteCounted(b, static_cast<std::uint64_t>(std::count(b.begin(), b.end(), '\n')));
    }
    bool WriteCounted(std::string_view b, std::uint64_t lineFeeds) override {
        ++writes;
        if (failAt > 0 && writes >= failAt) return false;
        bytes += b;
        toldLineFeeds += lineFeeds;
        ends.push_back(bytes.size());
        return true;
    }
    bool Close() override {
        closed = true;
        return !failClose;
    }
};

// Hands the report a file that the test keeps.
class ForwardingReportFile final : public ReportFile {
public:
    explicit ForwardingReportFile(ReportFile& target) : target_(target) {}
    bool Write(std::string_view bytes) override { return target_.Write(bytes); }
    bool Close() override { return target_.Close(); }

private:
    ReportFile& target_;
};

inline ReportFileOpener OpenerOf(ReportFile& file, std::vector<std::string>* openedPaths = nullptr) {
    return [&file, openedPaths](const std::string& path) -> std::unique_ptr<ReportFile> {
        if (openedPaths) openedPaths->push_back(path);
        return std::make_unique<ForwardingReportFile>(file);
    };
}

inline std::string DataPath(const std::string& relative) {
    return std::string(KAVUS_TEST_DATA_DIR) + "/reports/" + relative;
}

// An interval as the reports see it.
inline ActivityInterval Interval(TimeValue time, const std::string& user, const std::string& project,
                                 const std::string& task, int type, std::int64_t duration) {
    ActivityInterval a;
    a.time = time;
    a.user = user;
    a.task = task;
    a.status = 1;
    a.projectType = type;
    a.project = project;
    a.duration = duration;
    return a;
}

}  // namespace kavus::test
