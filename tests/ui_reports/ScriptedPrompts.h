/*
 * Plays the user for code that asks through Prompts, without opening a window. Each request is
 * first added to a list in order of arrival, with its thread, and then answered, where the answer
 * can vary, from fields the test sets beforehand. Tests read the list or the last save request
 * afterwards.
 */
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "platform/Prompts.h"

namespace kavus::test {

// Answers every prompt from a script and writes down what it was asked, and
// on which thread.
class ScriptedPrompts final : public Prompts {
public:
    struct Call {
        std::string kind;  // "message", "text", "saveas", "folder", "open"
        std::string first;
        std::string second;
        std::thread::id thread;
    };

    std::string savePath;  // empty: "save as" is cancelled
    MessageAnswer openAnswer = MessageAnswer::No;
    std::vector<Call> calls;
    SaveAsRequest lastRequest;

    // A box with only OK has one possible answer; openAnswer applies to the other button sets.
    MessageAnswer ShowMessage(const std::string& text, MessageIcon, MessageButtons buttons) override {
        calls.push_back({"message", text, "", std::this_thread::get_id()});
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : openAnswer;
    }
    void ShowText(const std::string& caption, const std::string& text) override {
        calls.push_back({"text", caption, text, std::this_thread::get_id()});
    }
    // The request is noted before the cancel check, so a cancelled one can be examined too; path
    // is then left as it was.
    bool AskSaveAsPath(const SaveAsRequest& request, std::string& path) override {
        calls.push_back({"saveas", request.initialName, "", std::this_thread::get_id()});
        lastRequest = request;
        if (savePath.empty()) return false;
        path = savePath;
        return true;
    }
    // Behaves like a cancelled choice and leaves the folder argument alone.
    bool ChooseFolder(const std::string& title, std::string&) override {
        calls.push_back({"folder", title, "", std::this_thread::get_id()});
        return false;
    }
    void ShellOpen(const std::string& target) override {
        calls.push_back({"open", target, "", std::this_thread::get_id()});
    }

    std::vector<std::string> Kinds() const {
        std::vector<std::string> kinds;
        for (const Call& c : calls) kinds.push_back(c.kind);
        return kinds;
    }
};

}  // namespace kavus::test
