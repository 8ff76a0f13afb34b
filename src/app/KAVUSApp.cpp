#include "app/KAVUSApp.h"

#include "app/PanelCommands.h"
#include "panel/AppSettings.h"
#include "panel/qt/KAVUSDlg.h"
#include "platform/Prompts.h"

namespace kavus {

bool CKAVUSApp::InitInstance() {
    // A first start cancelled in the settings dialog ends here, with nothing
    // shown and nothing written.
    if (!CurrentSettings().LoadSettings(store_, settingsDialog_)) return false;
    RunPanel();
    if (!CurrentSettings().SaveSettings(store_))
        prompts_.ShowMessage(std::string(SettingsNotSavedText()), MessageIcon::Error, MessageButtons::Ok);
    return false;
}

void CKAVUSApp::RunPanel() {
    CKAVUSDlg panel(store_);
    ConnectPanelCommands(panel);
    panel.exec();
}

}  // namespace kavus
