#pragma once

namespace kavus {

class Prompts;
class SettingsDialog;
class SettingsStore;

// The application object: settings first (asking for them when there are
// none or they are unusable), then the panel as a modal window, then the
// settings saved (a failure told through prompts).
class CKAVUSApp {
public:
    CKAVUSApp(SettingsStore& store, SettingsDialog& settingsDialog, Prompts& prompts)
        : store_(store), settingsDialog_(settingsDialog), prompts_(prompts) {}
    virtual ~CKAVUSApp() = default;

    // The whole run of the program. Always false: the program ends with it.
    bool InitInstance();

protected:
    // Shows the panel until it closes.
    virtual void RunPanel();

    SettingsStore& store_;
    SettingsDialog& settingsDialog_;
    Prompts& prompts_;
};

}  // namespace kavus
