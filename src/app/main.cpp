#include <QApplication>

#include "panel/qt/KAVUSApp.h"
#include "platform/Memory.h"
#include "panel/qt/QtSettingsDialog.h"
#include "panel/qt/QtSettingsStore.h"
#include "ui/QtPrompts.h"
#include "ui/Resources.h"

int main(int argc, char** argv) {
    kavus::LimitMemoryPools();
    QApplication application(argc, argv);
    kavus::InitResources();
    // The interface is Russian, so are the standard buttons and dialogs.
    kavus::InstallQtTranslations();

    kavus::QtSettingsStore store;
    kavus::QtPrompts prompts;
    kavus::QtSettingsDialog settingsDialog(prompts);
    kavus::CKAVUSApp app(store, settingsDialog);
    app.InitInstance();
    return 0;
}
