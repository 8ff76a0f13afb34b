#pragma once

// A settings dialog that opens as the real one does (the values prepared
// once), lets the test look at what it shows and type into it, and then
// answers OK or cancels.

#include <functional>

#include "panel/AppSettings.h"

namespace kavus::test {

class ScriptedSettingsDialog final : public SettingsDialog {
public:
    // What the user types; the answer: true for OK.
    std::function<bool(SettingsDialogData&)> answer = [](SettingsDialogData&) { return false; };
    int runs = 0;
    SettingsDialogData shown;  // as it opened

    bool Run(SettingsDialogData& data) override {
        ++runs;
        PrepareSettingsDialogData(data);
        shown = data;
        return answer(data);
    }
};

}  // namespace kavus::test
