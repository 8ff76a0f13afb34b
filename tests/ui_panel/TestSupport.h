#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/LocalTimes.h"
#include "common/MapStore.h"
#include "common/ModalDriver.h"
#include "panel/AppSettings.h"
#include "platform/LocalTime.h"
#include "platform/Prompts.h"

namespace kavus::test {

// Prompts that remember what they were asked and answer from a script.
class FakePrompts final : public Prompts {
public:
    struct Message {
        std::string text;
        MessageIcon icon;
        MessageButtons buttons;
    };
    std::vector<Message> messages;
    std::vector<std::string> opened;
    std::deque<std::string> folderAnswers;  // empty text: the chooser is cancelled
    std::vector<std::string> folderTitles;

    MessageAnswer ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) override {
        messages.push_back({text, icon, buttons});
        return MessageAnswer::Ok;
    }
    void ShowText(const std::string&, const std::string&) override {}
    bool AskSaveAsPath(const SaveAsRequest&, std::string&) override { return false; }
    bool ChooseFolder(const std::string& title, std::string& folder) override {
        folderTitles.push_back(title);
        if (folderAnswers.empty()) return false;
        const std::string answer = folderAnswers.front();
        folderAnswers.pop_front();
        if (answer.empty()) return false;
        folder = answer;
        return true;
    }
    void ShellOpen(const std::string& target) override { opened.push_back(target); }
};

// A settings dialog that hands back what the test wants, or cancels.
class ScriptedSettingsDialog final : public SettingsDialog {
public:
    std::function<bool(SettingsDialogData&)> answer = [](SettingsDialogData&) { return false; };
    int runs = 0;
    SettingsDialogData shown;
    bool Run(SettingsDialogData& data) override {
        ++runs;
        shown = data;
        return answer(data);
    }
};

inline std::string FixtureFolder() { return std::string(KAVUS_TEST_DATA_DIR) + "/h5/panel"; }

// The one settings block and busy counter of the process, set for a test and
// put back afterwards.
class SettingsScope {
public:
    SettingsScope() : saved_(CurrentSettings()), savedBusy_(BusyCount()) {
        CurrentSettings() = AppSettings{};
        BusyCount() = 0;
    }
    ~SettingsScope() {
        CurrentSettings() = saved_;
        BusyCount() = savedBusy_;
    }

private:
    AppSettings saved_;
    int savedBusy_;
};

}  // namespace kavus::test
