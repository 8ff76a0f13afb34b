#pragma once

// What the report tests share: a scripted ReportPrompts that logs every call,
// report files in memory and protocol lines.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "panel/UserEntryList.h"
#include "platform/LocalTime.h"
#include "platform/Text1251.h"
#include "reports/ReportRun.h"

namespace kavus::test {

// A Windows-1251 literal as a string. (clang 14 crashes on a _w literal in
// the initializer of a named string unless a function call stands between.)
inline std::string S(std::string_view cp1251) { return std::string(cp1251); }

// Every call in order, texts in UTF-8 so that a failing comparison reads
// well: "ShowText <caption>\n<text>", "Message <icon> <buttons> <text>",
// "SaveAs <name>|<ext>|<filter>|<confirm>", "Usage <users>", "Consolidated
// <projects>/<tasks>/<users>", "Open <path>".
class ScriptedPrompts final : public ReportPrompts {
public:
    std::vector<std::string> log;

    std::optional<UsageStatisticsParams> usage;      // nullopt: the dialog is cancelled
    std::optional<ConsolidatedParams> consolidated;  // nullopt: cancelled
    std::optional<std::string> savePath;             // nullopt: cancelled
    MessageAnswer openAnswer = MessageAnswer::No;
    std::function<void(const std::string& captionUtf8)> onShowText;
    // What the run handed the parameter dialog as its initial period.
    TimeValue shownStart = 0;
    TimeValue shownEnd = 0;

    MessageAnswer ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) override {
        log.push_back("Message " + IconName(icon) + " " +
                      (buttons == MessageButtons::YesNo ? "YesNo" : "Ok") + " " + Cp1251ToUtf8(text));
        return buttons == MessageButtons::YesNo ? openAnswer : MessageAnswer::Ok;
    }
    void ShowText(const std::string& caption, const std::string& text) override {
        log.push_back("ShowText " + Cp1251ToUtf8(caption) + "\n" + Cp1251ToUtf8(text));
        if (onShowText) onShowText(Cp1251ToUtf8(caption));
    }
    bool AskSaveAsPath(const SaveAsRequest& r, std::string& path) override {
        log.push_back("SaveAs " + Cp1251ToUtf8(r.initialName) + "|" + r.defaultExtension + "|" +
                      Cp1251ToUtf8(r.filterText) + "|" + (r.confirmOverwrite ? "confirm" : "no-confirm"));
        if (!savePath) return false;
        path = *savePath;
        return true;
    }
    bool ChooseFolder(const std::string&, std::string&) override {
        log.push_back("ChooseFolder");
        return false;
    }
    void ShellOpen(const std::string& target) override { log.push_back("Open " + target); }
    bool AskUsageStatisticsParams(const std::vector<std::string>& users,
                                  UsageStatisticsParams& params) override {
        log.push_back("Usage " + Joined(users));
        shownStart = params.startTime;
        shownEnd = params.endTime;
        if (!usage) return false;
        params = *usage;
        return true;
    }
    bool AskConsolidatedParams(const std::vector<std::string>& projects,
                               const std::vector<std::string>& tasks, const std::vector<std::string>& users,
                               ConsolidatedParams& params) override {
        log.push_back("Consolidated " + Joined(projects) + "/" + Joined(tasks) + "/" + Joined(users));
        shownStart = params.startTime;
        shownEnd = params.endTime;
        if (!consolidated) return false;
        params = *consolidated;
        return true;
    }

    static std::string Joined(const std::vector<std::string>& names) {
        std::string s;
        for (const auto& n : names) s.append(s.empty() ? "" : ",").append(Cp1251ToUtf8(n));
        return s;
    }
    static std::string IconName(MessageIcon icon) {
        switch (icon) {
            case MessageIcon::Error:
                return "Error";
            case MessageIcon::Question:
                return "Question";
            case MessageIcon::Warning:
                return "Warning";
            case MessageIcon::Information:
                return "Information";
            default:
                return "None";
        }
    }
};

// A report file in memory; it fails from its failAt-th write on (counting
// from 1; 0 never), or on closing.
class MemoryReportFile final : public ReportFile {
public:
    std::string bytes;
    int writes = 0;
    int failAt = 0;
    bool failClose = false;
    bool closed = false;

    bool Write(std::string_view b) override {
        ++writes;
        if (failAt > 0 && writes >= failAt) return false;
        bytes += b;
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

// One protocol line: status, 14-digit stamp, user, project, task, type.
inline std::string Line(int status, const std::string& stamp, const std::string& user,
                        const std::string& project, const std::string& task, int type) {
    return std::to_string(status) + ";" + stamp + ";" + user + ";" + project + ";" + task + ";" +
           std::to_string(type) + ";\r\n";
}

inline UserEntryList EntriesOf(const std::vector<std::string>& paths) {
    UserEntryList list;
    for (const auto& p : paths) list.entries.emplace_back(p);
    return list;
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
