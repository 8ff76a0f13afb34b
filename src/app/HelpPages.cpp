#include "app/HelpPages.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include "panel/qt/KAVUSDlg.h"
#include "platform/Prompts.h"
#include "ui/QtPrompts.h"

namespace kavus {

namespace {

// The help command's own file: what is opened when a page cannot be.
std::string WholeGuide(const std::string& programPath) {
#ifdef _WIN32
    return CKAVUSDlg::HelpFilePathFor(programPath);
#else
    return CKAVUSDlg::HelpGuidePathFor(programPath);
#endif
}

}  // namespace

QString HelpPageTarget(const std::string& programPath, const QString& page) {
    const QString guide = NativePathToQString(WholeGuide(programPath));
    if (!QFileInfo::exists(guide)) return {};
    const QString file = page.section(QLatin1Char('#'), 0, 0);
    const QString place = page.section(QLatin1Char('#'), 1);
#ifdef _WIN32
    (void)place;
    return QDir::toNativeSeparators(guide) + QStringLiteral("::/") + page;
#else
    const QString pageFile = QFileInfo(guide).dir().filePath(file);
    if (!QFileInfo::exists(pageFile)) return {};
    QUrl address = QUrl::fromLocalFile(pageFile);
    if (!place.isEmpty()) address.setFragment(place);
    return address.toString(QUrl::FullyEncoded);
#endif
}

void OpenHelpPage(Prompts& prompts, const std::string& programPath, const QString& page) {
    const QString target = HelpPageTarget(programPath, page);
    if (target.isEmpty()) {
        prompts.ShellOpen(WholeGuide(programPath));
        return;
    }
#ifdef _WIN32
    // The shell's "open" of a help file shows only its first page; the help
    // viewer takes the page. Without the viewer, the first page still helps.
    if (!QProcess::startDetached(QStringLiteral("hh.exe"), QStringList{target}))
        prompts.ShellOpen(WholeGuide(programPath));
#else
    prompts.ShellOpen(target.toStdString());
#endif
}

}  // namespace kavus
