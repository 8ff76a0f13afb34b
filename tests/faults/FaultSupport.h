#pragma once

// What the fault tests share: a temporary protocol folder, protocol lines,
// prompts that record what a person would have seen, and a zone with
// daylight saving for the length of a test.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/LocalTime.h"
#include "platform/Text1251.h"
#include "protocol/ProtoRecord.h"
#include "reports/ReportRun.h"

namespace kavus::test {

// A fresh folder, removed with everything in it when the object goes.
class TempFolder {
public:
    TempFolder() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("kavus-faults-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder as the settings hand it to the search: ending in the separator.
    std::string Folder() const { return (path_ / "").string(); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string Write(const std::string& name, std::string_view bytes) const {
        const std::string path = File(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<std::string> old_;
};

inline TimeValue Local(int year, int month, int day, int hour, int minute, int second = 0) {
    TimeValue t = 0;
    EXPECT_TRUE(FromLocalFields(LocalFields{year, month, day, hour, minute, second}, t));
    return t;
}

inline std::string Line(std::int32_t status, TimeValue time, std::string user, std::string project, std::string task,
                        std::int32_t projectType = 0) {
    ProtoRecord r;
    r.status = status;
    r.time = time;
    r.user = std::move(user);
    r.project = std::move(project);
    r.task = std::move(task);
    r.projectType = projectType;
    return r.FormatLine();
}

// A report run that a person answers: the parameter dialogs confirm the
// period given, the save dialog names savePath, the question to open the file
// is answered No. Texts and messages are kept in Windows-1251.
class RecordingPrompts final : public ReportPrompts {
public:
    TimeValue from = 0;
    TimeValue to = 0;
    std::string savePath;
    std::vector<std::string> texts;     // caption, CR LF, text
    std::vector<std::string> messages;  // the message boxes' texts

    MessageAnswer ShowMessage(const std::string& text, MessageIcon, MessageButtons buttons) override {
        messages.push_back(text);
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
    }
    void ShowText(const std::string& caption, const std::string& text) override {
        texts.push_back(caption + "\r\n" + text);
    }
    bool AskSaveAsPath(const SaveAsRequest&, std::string& path) override {
        path = savePath;
        return true;
    }
    bool ChooseFolder(const std::string&, std::string&) override { return false; }
    void ShellOpen(const std::string&) override {}
    bool AskUsageStatisticsParams(const std::vector<std::string>&, UsageStatisticsParams& params) override {
        params.startTime = from;
        params.endTime = to;
        return true;
    }
    bool AskConsolidatedParams(const std::vector<std::string>&, const std::vector<std::string>&,
                               const std::vector<std::string>&, ConsolidatedParams& params) override {
        params.startTime = from;
        params.endTime = to;
        return true;
    }
};

// A report file that stores what it is given until its capacity is reached,
// as a disk that fills up.
class FillingReportFile final : public ReportFile {
public:
    explicit FillingReportFile(std::string& sink, std::size_t capacity) : sink_(sink), capacity_(capacity) {}
    bool Write(std::string_view bytes) override {
        if (failed_) return false;
        if (bytes.size() > capacity_ - sink_.size()) {
            sink_.append(bytes.substr(0, capacity_ - sink_.size()));
            failed_ = true;
            return false;
        }
        sink_.append(bytes);
        return true;
    }
    bool Close() override { return !failed_; }

private:
    std::string& sink_;
    std::size_t capacity_;
    bool failed_ = false;
};

inline bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace kavus::test
