#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "platform/LocalTime.h"
#include "platform/Prompts.h"
#include "protocol/ProtoRecord.h"

namespace kavus::test {

// Prompts that answer from a script and remember what was asked.
class ScriptedPrompts final : public Prompts {
public:
    struct Message {
        std::string text;
        MessageIcon icon;
        MessageButtons buttons;
    };
    struct Text {
        std::string caption;
        std::string text;
    };

    std::deque<MessageAnswer> answers;  // used in order; Ok when it runs dry
    std::vector<Message> messages;
    std::vector<Text> texts;

    MessageAnswer ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) override {
        messages.push_back({text, icon, buttons});
        if (answers.empty()) return MessageAnswer::Ok;
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowText(const std::string& caption, const std::string& text) override {
        texts.push_back({caption, text});
    }
    bool AskSaveAsPath(const SaveAsRequest&, std::string&) override { return false; }
    bool ChooseFolder(const std::string&, std::string&) override { return false; }
    void ShellOpen(const std::string&) override {}
};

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
