#pragma once

// What the fault tests share besides the common helpers: prompts that record
// what a person would have seen.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/Files.h"
#include "common/FillingReportFile.h"
#include "common/LocalTimes.h"
#include "common/ProtoLines.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "platform/LocalTime.h"
#include "reports/ReportRun.h"

namespace kavus::test {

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

inline bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace kavus::test
