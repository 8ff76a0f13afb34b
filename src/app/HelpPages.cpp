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
std::string WholeGuide(const std::string& programPath, bool helpFile) {
    return helpFile ? CKAVUSDlg::HelpFilePathFor(programPath) : CKAVUSDlg::HelpGuidePathFor(programPath);
}

}  // namespace

QString HelpPageTarget(const std::string& programPath, const QString& page, bool helpFile) {
    const QString guide = NativePathToQString(WholeGuide(programPath, helpFile));
    if (!QFileInfo::exists(guide)) return {};
    if (helpFile) return QDir::toNativeSeparators(guide) + QStringLiteral("::/") + page;
    const QString file = page.section(QLatin1Char('#'), 0, 0);
    const QString place = page.section(QLatin1Char('#'), 1);
    const QString pageFile = QFileInfo(guide).dir().filePath(file);
    if (!QFileInfo::exists(pageFile)) return {};
#ifdef _WIN32
    // The shell opens a page's file, not an address with a place on it.
    (void)place;
    return QDir::toNativeSeparators(pageFile);
#else
    QUrl address = QUrl::fromLocalFile(pageFile);
    if (!place.isEmpty()) address.setFragment(place);
    return address.toString(QUrl::FullyEncoded);
#endif
}

QString HelpPageTarget(const std::string& programPath, const QString& page) {
    return HelpPageTarget(programPath, page, CKAVUSDlg::ShowsHelpFile(programPath));
}

void OpenHelpPage(Prompts& prompts, const std::string& programPath, const QString& page) {
    const bool helpFile = CKAVUSDlg::ShowsHelpFile(programPath);
    const QString target = HelpPageTarget(programPath, page, helpFile);
    if (target.isEmpty()) {
        prompts.ShellOpen(WholeGuide(programPath, helpFile));
        return;
    }
#ifdef _WIN32
    // The shell's "open" of a help file shows only its first page; the help
    // viewer takes the page. Without the viewer, the first page still helps.
    if (helpFile) {
        if (!QProcess::startDetached(QStringLiteral("hh.exe"), QStringList{target}))
            prompts.ShellOpen(WholeGuide(programPath, helpFile));
        return;
    }
#endif
    prompts.ShellOpen(QStringToNativePath(target));
}

}  // namespace kavus
