#pragma once

// Prompts that answer from a script and write down what they were asked, and
// on which thread. ScriptedPromptsOf<ReportPrompts> (ScriptedReportPrompts.h)
// is the same fake with the report dialogs added.

#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Prompts.h"
#include "platform/Text1251.h"

namespace kavus::test {

template <class Base>
class ScriptedPromptsOf : public Base {
public:
    struct Call {
        std::string kind;  // "message", "text", "saveas", "folder", "open", "usage", "consolidated"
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

    // Message boxes take these answers in order; once none is left, a box
    // is closed as Escape closes it: Ok, No, or Cancel, by its buttons.
    std::deque<MessageAnswer> answers;
    // "Save as" gives this path; empty: it is cancelled.
    std::string savePath;
    // The folder chooser gives these in order; empty text or none left: it
    // is cancelled.
    std::deque<std::string> folderAnswers;
    // Called while the long-text window is open, with its caption in UTF-8.
    std::function<void(const std::string& captionUtf8)> onShowText;

    std::vector<Call> calls;
    // Every call in order, texts in UTF-8 so that a failing comparison reads
    // well: "ShowText <caption>\n<text>", "Message <icon> <buttons> <text>",
    // "SaveAs <name>|<ext>|<filter>|<confirm>", "ChooseFolder", "Open <path>",
    // and the report dialogs' "Usage <users>", "Consolidated
    // <projects>/<tasks>/<users>".
    std::vector<std::string> log;
    std::vector<Message> messages;
    std::vector<Text> texts;
    std::vector<std::string> folderTitles;
    std::vector<std::string> opened;
    SaveAsRequest lastRequest;

    MessageAnswer ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) override {
        Note("message", text, "",
             "Message " + IconName(icon) + " " + ButtonsName(buttons) + " " + Cp1251ToUtf8(text));
        messages.push_back({text, icon, buttons});
        if (answers.empty()) {
            switch (buttons) {
                case MessageButtons::YesNo:
                    return MessageAnswer::No;
                case MessageButtons::YesNoCancel:
                    return MessageAnswer::Cancel;
                default:
                    return MessageAnswer::Ok;
            }
        }
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowText(const std::string& caption, const std::string& text) override {
        Note("text", caption, text, "ShowText " + Cp1251ToUtf8(caption) + "\n" + Cp1251ToUtf8(text));
        texts.push_back({caption, text});
        if (onShowText) onShowText(Cp1251ToUtf8(caption));
    }
    bool AskSaveAsPath(const SaveAsRequest& request, std::string& path) override {
        Note("saveas", request.initialName, "",
             "SaveAs " + Cp1251ToUtf8(request.initialName) + "|" + request.defaultExtension + "|" +
                 Cp1251ToUtf8(request.filterText) + "|" +
                 (request.confirmOverwrite ? "confirm" : "no-confirm"));
        lastRequest = request;
        if (savePath.empty()) return false;
        path = savePath;
        return true;
    }
    bool ChooseFolder(const std::string& title, std::string& folder) override {
        Note("folder", title, "", "ChooseFolder");
        folderTitles.push_back(title);
        if (folderAnswers.empty()) return false;
        const std::string answer = folderAnswers.front();
        folderAnswers.pop_front();
        if (answer.empty()) return false;
        folder = answer;
        return true;
    }
    void ShellOpen(const std::string& target) override {
        Note("open", target, "", "Open " + target);
        opened.push_back(target);
    }

    std::vector<std::string> Kinds() const {
        std::vector<std::string> kinds;
        for (const Call& c : calls) kinds.push_back(c.kind);
        return kinds;
    }
    // The message boxes' texts, in Windows-1251.
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> shown;
        for (const Message& m : messages) shown.push_back(m.text);
        return shown;
    }

protected:
    void Note(std::string kind, std::string first, std::string second, std::string line) {
        calls.push_back({std::move(kind), std::move(first), std::move(second), std::this_thread::get_id()});
        log.push_back(std::move(line));
    }
    static std::string Joined(const std::vector<std::string>& names) {
        std::string s;
        for (const auto& n : names) s.append(s.empty() ? "" : ",").append(Cp1251ToUtf8(n));
        return s;
    }

private:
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
    static std::string ButtonsName(MessageButtons buttons) {
        switch (buttons) {
            case MessageButtons::YesNo:
                return "YesNo";
            case MessageButtons::YesNoCancel:
                return "YesNoCancel";
            default:
                return "Ok";
        }
    }
};

class ScriptedPrompts final : public ScriptedPromptsOf<Prompts> {};

}  // namespace kavus::test
