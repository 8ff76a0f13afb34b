#include <QApplication>
#include <cstdio>
#include <cstring>

#include "panel/qt/KAVUSApp.h"
#include "panel/qt/QtSettingsDialog.h"
#include "panel/qt/QtSettingsStore.h"
#include "platform/Memory.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (int exitCode = 0; AnswersWithoutWindows(argc, argv, exitCode)) return exitCode;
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
