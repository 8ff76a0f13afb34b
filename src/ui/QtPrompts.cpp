#include "ui/QtPrompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QUrl>

#include "platform/HostSystem.h"
#include "platform/Text1251.h"
#include "ui/DialogUnits.h"

namespace kavus {

QString FromCp1251(std::string_view text) {
    const std::string utf8 = Cp1251ToUtf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToCp1251(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToCp1251(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString ApplicationTitle() { return QStringLiteral("KAVUS"); }

bool UseRussianEverywhere() {
    // Before any window: a widget takes the default locale when it is made.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    return InstallQtTranslations();
}

bool InstallQtTranslations() {
    // One translator for the life of the program.
    static QTranslator* translator = nullptr;
    if (translator != nullptr) return true;
    auto* candidate = new QTranslator(QCoreApplication::instance());
    if (!candidate->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete candidate;
        return false;
    }
    QCoreApplication::installTranslator(candidate);
    translator = candidate;
    return true;
}

namespace {

QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// "xlsx" of "Книга Excel (*.xlsx)"; empty for "*.*" and for several patterns.
QString FilterSuffix(const QString& filter) {
    const qsizetype open = filter.lastIndexOf(QStringLiteral("(*."));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open + 3) return {};
    const QString suffix = filter.mid(open + 3, close - open - 3);
    for (const QChar c : suffix) {
        if (!c.isLetterOrNumber()) return {};
    }
    return suffix;
}

// A prompt belongs on top of whatever modal window asked for it (the settings
// dialog over the panel, say); otherwise the window system may stack it
// beneath that window.
QWidget* ParentFor(QWidget* owner) {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return owner;
}

}  // namespace

// On Windows the program holds paths in Windows-1251 whatever the ANSI code
// page (the platform layer takes them through the wide calls); QFile's
// local 8-bit names would be in the ANSI code page.
QString NativePathToQString(const std::string& path) {
#ifdef _WIN32
    return FromCp1251(path);
#else
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
#endif
}

std::string QStringToNativePath(const QString& path) {
#ifdef _WIN32
    return ToCp1251(path);
#else
    return QFile::encodeName(path).toStdString();
#endif
}

// Turns "text|pattern|text|pattern||" into Qt's "text (patterns);;..." form.
// Qt reads the patterns from the parentheses of each entry, so the entry is
// rebuilt from the pattern half, which is what the filter actually means.
QString QtFilterFromBarNotation(const QString& barFilter) {
    const QStringList parts = barFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i].trimmed();
        const QString pattern = parts[i + 1].trimmed();
        if (text.isEmpty() && pattern.isEmpty()) break;
        if (text.endsWith(QLatin1Char(')'))) {
            const qsizetype open = text.lastIndexOf(QLatin1Char('('));
            if (open >= 0) text = text.left(open).trimmed();
        }
        QString patterns = pattern;
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << (text.isEmpty() ? patterns : text + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters.join(QStringLiteral(";;"));
}

MessageAnswer QtPrompts::ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) {
    QMessageBox box(ParentFor(owner_));
    box.setWindowTitle(ApplicationTitle());
    box.setIcon(IconOf(icon));
    // Messages quote file names and user texts; nothing in them is markup.
    box.setTextFormat(Qt::PlainText);
    QString shown = FromCp1251(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setText(shown);
    switch (buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            box.setDefaultButton(QMessageBox::Ok);
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            break;
        case MessageButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Yes);
            break;
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    switch (box.standardButton(clicked)) {
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Cancel:
            return MessageAnswer::Cancel;
        case QMessageBox::Ok:
            return MessageAnswer::Ok;
        default:
            break;
    }
    // Closed without a button: the answer that changes nothing.
    switch (buttons) {
        case MessageButtons::Ok:
            return MessageAnswer::Ok;
        case MessageButtons::YesNo:
            return MessageAnswer::No;
        case MessageButtons::YesNoCancel:
            break;
    }
    return MessageAnswer::Cancel;
}

bool QtPrompts::AskSaveAsPath(const SaveAsRequest& request, std::string& path) {
    QFileDialog dialog(ParentFor(owner_));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
#ifdef _WIN32
    // In the default "MS Shell Dlg" under Wine the name field drew no text
    // at all (the proposed name looked empty); the console's own dialog font
    // draws, and makes this dialog look like the others.
    dialog.setFont(DialogFont());
#endif
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    const QString filter = QtFilterFromBarNotation(FromCp1251(request.filterText));
    if (!filter.isEmpty()) dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(FromCp1251(request.defaultExtension));
    if (!request.initialFolder.empty()) {
        const QString folder = NativePathToQString(request.initialFolder);
        if (QDir(folder).exists()) dialog.setDirectory(folder);
    }
    if (!request.initialName.empty()) dialog.selectFile(FromCp1251(request.initialName));
    // Choosing another file type changes the extension a name typed without
    // one gets (the dialog itself changes the extension of a typed name).
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& chosen) {
        const QString suffix = FilterSuffix(chosen);
        if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
    });
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return false;
    path = QStringToNativePath(QDir::toNativeSeparators(chosen.front()));
    return true;
}

bool QtPrompts::ChooseFolder(const std::string& title, std::string& folder) {
    // The folder is the text of the settings dialog, so it comes and goes in
    // Windows-1251 like every other text of the dialog.
    QString start = FromCp1251(folder).trimmed();
    if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();
    const QString chosen = QFileDialog::getExistingDirectory(ParentFor(owner_), FromCp1251(title), start,
                                                             QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return false;
    folder = ToCp1251(QDir::toNativeSeparators(chosen));
    return true;
}

namespace {

// Whether the desktop has a program for the file. Windows answers through
// the open itself; on other systems the launcher is started detached and
// says nothing, so the desktop's default for the file's type is asked
// first. A desktop without the tool to ask gets the benefit of the doubt.
bool DesktopHasProgramFor(const QString& file) {
#ifdef _WIN32
    (void)file;
    return true;
#else
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty()) return true;
    const QString type = QMimeDatabase().mimeTypeForFile(file).name();
    QProcess query;
    query.start(tool, {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished();
        return true;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
#endif
}

}  // namespace

std::string NoProgramText(const std::string& path) {
    std::string text;
    text += "В системе нет программы, которая открывает этот файл:\r\n"_w;
    text += PathToCp1251(path);
    return text;
}

std::string FileNotFoundText(const std::string& path) {
    std::string text;
    text += "Файл не найден:\r\n"_w;
    text += PathToCp1251(path);
    return text;
}

void QtPrompts::ShellOpen(const std::string& target) {
    const QString text = NativePathToQString(target);
    if (text.contains(QStringLiteral("://"))) {
        if (!QDesktopServices::openUrl(QUrl(text))) {
            std::string message;
            message += "Не удалось открыть адрес "_w;
            message += ToCp1251(text);
            ShowMessage(message, MessageIcon::Error, MessageButtons::Ok);
        }
        return;
    }
    // The user asked for the file and would otherwise wait for nothing.
    if (!QFileInfo::exists(text)) {
        ShowMessage(FileNotFoundText(target), MessageIcon::Error, MessageButtons::Ok);
        return;
    }
    if (DesktopHasProgramFor(text) && QDesktopServices::openUrl(QUrl::fromLocalFile(text))) return;
#ifdef _WIN32
    // Under Wine the shell knows few file types (none for a page when Wine's
    // page engine is not installed); Wine's bridge hands the file to the
    // desktop of the system it runs on.
    if (RunsUnderWine() && QProcess::startDetached(QStringLiteral("winebrowser.exe"),
                                                   QStringList{QDir::toNativeSeparators(text)}))
        return;
#endif
    ShowMessage(NoProgramText(target), MessageIcon::Error, MessageButtons::Ok);
}

}  // namespace kavus
