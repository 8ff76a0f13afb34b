/*
 * Shows the settings in a modal CConfDlg and assigns the result to data only on acceptance.
 */
#include "panel/qt/QtSettingsDialog.h"

#include "panel/qt/ConfDlg.h"

namespace kavus {

bool QtSettingsDialog::Run(SettingsDialogData& data) {
    CConfDlg dialog(prompts_, owner_);
    dialog.Initialize(data);
    if (dialog.exec() != QDialog::Accepted) return false;
    data = dialog.Data();
    return true;
}

}  // namespace kavus
