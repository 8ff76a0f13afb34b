#pragma once

#include <QDialog>

#include "panel/AppSettings.h"
#include "panel/SettingsReadBack.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kavus {

class Prompts;

// The settings dialog: protocol folder, the three timeouts with their check
// boxes, and the window size.
class CConfDlg final : public QDialog {
    Q_OBJECT
public:
    CConfDlg(Prompts& prompts, QWidget* parent = nullptr);

    // Before the dialog is shown: the proposals for switched-off timeouts,
    // the data into the controls, a first reading back (which already
    // complains about a stored period out of range) and the enabling.
    void Initialize(const SettingsDialogData& data);
    // What OK accepted.
    const SettingsDialogData& Data() const { return data_; }

    // Reads every control back with the checks; on a failure shows its
    // message, puts the focus on the field and returns false.
    [[nodiscard]] bool ReadBack();
    void ShowData();

    QLineEdit* FolderEdit() const { return folderEdit_; }
    QPushButton* FolderButton() const { return folderButton_; }
    QCheckBox* RefreshCheck() const { return refreshCheck_; }
    QLineEdit* RefreshEdit() const { return refreshEdit_; }
    QCheckBox* SilenceCheck() const { return silenceCheck_; }
    QLineEdit* SilenceEdit() const { return silenceEdit_; }
    QCheckBox* WarningCheck() const { return warningCheck_; }
    QLineEdit* WarningEdit() const { return warningEdit_; }
    QLineEdit* WidthEdit() const { return widthEdit_; }
    QLineEdit* HeightEdit() const { return heightEdit_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }

private:
    void OnCheckClicked(QCheckBox* check, QLineEdit* edit);
    void OnFolderButton();
    void OnOk();
    QLineEdit* EditOf(SettingsField field) const;

    Prompts& prompts_;
    SettingsDialogData data_;

    QLineEdit* folderEdit_ = nullptr;
    QPushButton* folderButton_ = nullptr;
    QCheckBox* refreshCheck_ = nullptr;
    QLineEdit* refreshEdit_ = nullptr;
    QCheckBox* silenceCheck_ = nullptr;
    QLineEdit* silenceEdit_ = nullptr;
    QCheckBox* warningCheck_ = nullptr;
    QLineEdit* warningEdit_ = nullptr;
    QLineEdit* widthEdit_ = nullptr;
    QLineEdit* heightEdit_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

}  // namespace kavus
