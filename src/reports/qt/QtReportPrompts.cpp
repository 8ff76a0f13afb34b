#include "reports/qt/QtReportPrompts.h"

#include <QDir>
#include <QStandardPaths>

#include "reports/qt/ProtoRptDlg.h"
#include "reports/qt/ReportChoices.h"
#include "reports/qt/TypeRptDlg.h"
#include "ui/QtPrompts.h"

namespace kavus {

MessageAnswer QtReportPrompts::ShowMessage(const std::string& text, MessageIcon icon,
                                           MessageButtons buttons) {
    return base_.ShowMessage(text, icon, buttons);
}

void QtReportPrompts::ShowText(const std::string& caption, const std::string& text) {
    base_.ShowText(caption, text);
}

bool QtReportPrompts::AskSaveAsPath(const SaveAsRequest& request, std::string& path) {
    // The dialog opens where the last report went.
    ReportChoices choices;
    SaveAsRequest asked = request;
    if (asked.initialFolder.empty()) asked.initialFolder = choices.LastFolder();
    // Before the first report, or when its folder is gone: the documents
    // folder, where Windows' own dialogs start. The program's folder, where
    // the console starts from its shortcut, takes no file from a user.
    if (asked.initialFolder.empty() || !QDir(NativePathToQString(asked.initialFolder)).exists())
        asked.initialFolder = DefaultReportFolder();
    if (!base_.AskSaveAsPath(asked, path)) return false;
    chosenPath_ = path;
    return true;
}

std::string QtReportPrompts::DefaultReportFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    return QStringToNativePath(QDir::toNativeSeparators(folder));
}

void QtReportPrompts::KeepFolderOfWrittenReport() {
    // Only a folder that took a report is offered again: one that refused the
    // file would make the next report fail the same way at a single Enter.
    if (!chosenPath_.empty()) ReportChoices().KeepFolderOf(chosenPath_);
}

bool QtReportPrompts::ChooseFolder(const std::string& title, std::string& folder) {
    return base_.ChooseFolder(title, folder);
}

void QtReportPrompts::ShellOpen(const std::string& target) { base_.ShellOpen(target); }

bool QtReportPrompts::AskUsageStatisticsParams(const std::vector<std::string>& users,
                                               UsageStatisticsParams& params) {
    CTypeRptDlg dlg;
    dlg.users = users;
    ReportChoices choices;
    choices.Offer(dlg);
    if (dlg.exec() != QDialog::Accepted) return false;
    choices.Keep(dlg);
    params.startTime = dlg.startTime;
    params.endTime = dlg.endTime;
    params.userFilter = dlg.userFilter;
    chartWanted_ = dlg.showChart;
    return true;
}

bool QtReportPrompts::AskConsolidatedParams(const std::vector<std::string>& projects,
                                            const std::vector<std::string>& tasks,
                                            const std::vector<std::string>& users,
                                            ConsolidatedParams& params) {
    CProtoRptDlg dlg;
    dlg.projects = projects;
    dlg.tasks = tasks;
    dlg.users = users;
    ReportChoices choices;
    choices.Offer(dlg);
    if (dlg.exec() != QDialog::Accepted) return false;
    choices.Keep(dlg);
    params.startTime = dlg.startTime;
    params.endTime = dlg.endTime;
    params.projectFilter = dlg.projectFilter;
    params.taskFilter = dlg.taskFilter;
    params.userFilter = dlg.userFilter;
    params.byDate = dlg.byDate;
    params.byUser = dlg.byUser;
    params.byProject = dlg.byProject;
    params.byTask = dlg.byTask;
    chartWanted_ = dlg.showChart;
    lastConsolidated_ = params;
    return true;
}

}  // namespace kavus
