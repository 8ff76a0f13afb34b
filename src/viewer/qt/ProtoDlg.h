#pragma once

#include <QDialog>

#include "platform/Prompts.h"
#include "viewer/ProtoEditor.h"

class QLineEdit;
class QPushButton;
class QTreeView;

namespace kavus {

class CProtoDatePicker;
class ProtoRecordModel;

// The protocol editor window over a ProtoEditor, which holds the records and
// the rules; the window keeps its list in step with them. Closing with OK
// means the caller saves the editor's records.
class CProtoDlg final : public QDialog {
    Q_OBJECT
public:
    CProtoDlg(ProtoEditor& editor, Prompts& prompts, QWidget* parent = nullptr);
    ~CProtoDlg() override;

    // Esc and the close box: ask about saving when something was changed.
    void reject() override;

    QTreeView* List() const { return list_; }
    CProtoDatePicker* DatePicker() const { return datePicker_; }
    QLineEdit* HourEdit() const { return hourEdit_; }
    QLineEdit* MinuteEdit() const { return minuteEdit_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* ChangeButton() const { return changeButton_; }
    QPushButton* DeleteButton() const { return deleteButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }

    // The index of the only selected row, or -1.
    int GetSingleSelection() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void InitDialog();
    void UpdateControls();
    void SelectRow(int row);
    void OnChangeTime();
    void OnDeleteRecords();
    void OnCancelButton();

    ProtoEditor& editor_;
    Prompts& prompts_;
    ProtoRecordModel* model_ = nullptr;
    QTreeView* list_ = nullptr;
    CProtoDatePicker* datePicker_ = nullptr;
    QLineEdit* hourEdit_ = nullptr;
    QLineEdit* minuteEdit_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* changeButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    bool initialised_ = false;
    bool updatesHeld_ = false;
};

}  // namespace kavus
