#pragma once

// Prompts that answer from a script and write down what they were asked, and
// on which thread.

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/Prompts.h"

namespace kavus::test {

class ScriptedPrompts final : public Prompts {
public:
    struct Call {
        std::string kind;  // "message", "text", "saveas", "folder", "open"
        std::string first;
        std::string second;
        std::thread::id thread;
    };
    struct Message {
        std::string text;
        MessageIcon icon;
        MessageButtons buttons;
    };
    struct Text {
        std::string caption;
        std::string text;
    };

    // Message boxes take these answers in order, then Ok.
    std::deque<MessageAnswer> answers;
    // "Save as" gives this path; empty: it is cancelled.
    std::string savePath;
    // The folder chooser gives these in order; empty text or none left: it
    // is cancelled.
    std::deque<std::string> folderAnswers;

    std::vector<Call> calls;
    std::vector<Message> messages;
    std::vector<Text> texts;
    std::vector<std::string> folderTitles;
    std::vector<std::string> opened;
    SaveAsRequest lastRequest;

    MessageAnswer ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) override {
        calls.push_back({"message", text, "", std::this_thread::get_id()});
        messages.push_back({text, icon, buttons});
        if (answers.empty()) return MessageAnswer::Ok;
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowText(const std::string& caption, const std::string& text) override {
        calls.push_back({"text", caption, text, std::this_thread::get_id()});
        texts.push_back({caption, text});
    }
    bool AskSaveAsPath(const SaveAsRequest& request, std::string& path) override {
        calls.push_back({"saveas", request.initialName, "", std::this_thread::get_id()});
        lastRequest = request;
        if (savePath.empty()) return false;
        path = savePath;
        return true;
    }
    bool ChooseFolder(const std::string& title, std::string& folder) override {
        calls.push_back({"folder", title, "", std::this_thread::get_id()});
        folderTitles.push_back(title);
        if (folderAnswers.empty()) return false;
        const std::string answer = folderAnswers.front();
        folderAnswers.pop_front();
        if (answer.empty()) return false;
        folder = answer;
        return true;
    }
    void ShellOpen(const std::string& target) override {
        calls.push_back({"open", target, "", std::this_thread::get_id()});
        opened.push_back(target);
    }

    std::vector<std::string> Kinds() const {
        std::vector<std::string> kinds;
        for (const Call& c : calls) kinds.push_back(c.kind);
        return kinds;
    }
};

}  // namespace kavus::test
