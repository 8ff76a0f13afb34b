#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/HelpPages.h"
#include "app/KAVUSApp.h"
#include "panel/qt/KAVUSDlg.h"
#include "panel/qt/QtSettingsDialog.h"
#include "panel/qt/QtSettingsStore.h"
#include "platform/FileAccess.h"
#include "platform/Memory.h"
#include "ui/ContextHelp.h"
#include "ui/QtPrompts.h"
#include "ui/Resources.h"

namespace {

constexpr const char* kHelp =
    "Использование: kavus [ПАРАМЕТРЫ]\n"
    "\n"
    "Консоль руководителя KAVUS: панель управления, отчёты и просмотр протоколов\n"
    "папки протоколов, заданной в настройках. Нужен рабочий стол (X11 или Wayland).\n"
    "\n"
    "Параметры:\n"
    "  -h,--help     показать эту справку\n"
    "  -V,--version  показать версию\n"
    "\n"
    "Остальные параметры - параметры Qt (например, -platform offscreen).\n"
    "Без окон то же делает kavus-cli.\n";

// Answered before Qt starts, so that they work without a display.
bool AnswersWithoutWindows(int argc, char** argv, int& exitCode) {
    if (argc != 2) return false;
    const char* a = argv[1];
    if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-V") == 0) {
        std::fputs("kavus " KAVUS_VERSION "\n", stdout);
    } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
        std::fputs(kHelp, stdout);
    } else {
        return false;
    }
    exitCode = std::fflush(stdout) == 0 ? 0 : 1;
    return true;
}

// For the smoke test of the start-up: the first modal window closes as soon
// as it is up, and says what it was. Only a run that reaches the panel, with
// the folder read, tells how many users it shows.
void CloseFirstWindowWhenShown() {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        if (auto* panel = qobject_cast<kavus::CKAVUSDlg*>(modal))
            std::printf("kavus: panel shown with %zu users\n", panel->Entries().size());
        else
            std::printf("kavus: %s shown instead of the panel\n", modal->metaObject()->className());
        std::fflush(stdout);
        modal->close();
    });
    timer->start(10);
}

}  // namespace

int main(int argc, char** argv) {
    if (int exitCode = 0; AnswersWithoutWindows(argc, argv, exitCode)) return exitCode;
    kavus::LimitMemoryPools();
    QApplication application(argc, argv);
    kavus::InitResources();
    // The interface is Russian, so are the standard buttons, dialogs and
    // calendars, whatever the system's language; without Qt's translations
    // installed the buttons stay English, and work.
    (void)kavus::UseRussianEverywhere();
    if (qEnvironmentVariableIsSet("KAVUS_CLOSE_WHEN_SHOWN")) CloseFirstWindowWhenShown();

    kavus::QtSettingsStore store;
    kavus::QtPrompts prompts;
    kavus::InstallContextHelp(
        [&prompts](const QString& page) { kavus::OpenHelpPage(prompts, kavus::ProgramFilePath(), page); });
    kavus::QtSettingsDialog settingsDialog(prompts);
    kavus::CKAVUSApp app(store, settingsDialog, prompts);
    app.InitInstance();
    return 0;
}
