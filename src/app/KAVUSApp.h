#pragma once

namespace kavus {

class SettingsDialog;
class SettingsStore;

// The application object: settings first (asking for them when there are
// none or they are unusable), then the panel as a modal window, then the
// settings saved.
class CKAVUSApp {
public:
    CKAVUSApp(SettingsStore& store, SettingsDialog& settingsDialog)
        : store_(store), settingsDialog_(settingsDialog) {}
    virtual ~CKAVUSApp() = default;

    // The whole run of the program. Always false: the program ends with it.
    bool InitInstance();

protected:
    // Shows the panel until it closes.
    virtual void RunPanel();

    SettingsStore& store_;
    SettingsDialog& settingsDialog_;
};

}  // namespace kavus
