#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "panel/AppSettings.h"
#include "platform/LocalTime.h"
#include "protocol/ProtoRecord.h"

namespace kavus::test {

// Switches the process's local time zone for the life of the object.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::optional<std::string> previous_;
};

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

// A local time of the test's zone.
inline TimeValue Local(int year, int month, int day, int hour, int minute, int second = 0) {
    LocalFields f;
    f.year = year;
    f.month = month;
    f.day = day;
    f.hour = hour;
    f.minute = minute;
    f.second = second;
    TimeValue t = 0;
    EXPECT_TRUE(FromLocalFields(f, t));
    return t;
}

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

// A fresh folder of its own for each test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavus-panel-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder as the search wants it: with a trailing separator.
    std::string Folder() const { return path_.string() + "/"; }
    std::string PathOf(const std::string& name) const { return (path_ / name).string(); }
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string p = PathOf(name);
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
        return p;
    }

private:
    std::filesystem::path path_;
};

}  // namespace kavus::test
