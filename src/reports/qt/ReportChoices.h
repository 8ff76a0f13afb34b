#pragma once

// What the report dialogs offer again next time: the last preset or period,
// the filters and the fields of each dialog, and the folder of the last
// report. Kept in the console's settings store under "Reports", apart from
// the settings of "Config".

#include <QSettings>
#include <string>

namespace kavus {

class CProtoRptDlg;
class CTypeRptDlg;

class ReportChoices {
public:
    ReportChoices();

    // Puts the remembered choices into a dialog before it runs; a dialog
    // without any keeps its own start.
    void Offer(CTypeRptDlg& dlg);
    void Offer(CProtoRptDlg& dlg);
    // Keeps what the dialog was confirmed with.
    void Keep(const CTypeRptDlg& dlg);
    void Keep(const CProtoRptDlg& dlg);

    // The folder of the last report written, in the file system's encoding;
    // empty when none.
    std::string LastFolder();
    void KeepFolderOf(const std::string& reportPath);

private:
    QSettings settings_;
};

}  // namespace kavus
