#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "viewer/EditHistory.h"

class QListWidget;
class QPushButton;

namespace kavus {

class Prompts;

// "История правок": the edit log of one protocol, newest first, with the
// backup of the chosen entry to look at or to restore.
class CEditHistoryDlg final : public QDialog {
    Q_OBJECT
public:
    CEditHistoryDlg(const EditHistory& history, std::string protocolPath, Prompts& prompts,
                    QWidget* parent = nullptr);

    // Whether a restore rewrote the protocol.
    bool Restored() const { return restored_; }
    QListWidget* List() const { return list_; }
    QPushButton* OpenButton() const { return openButton_; }
    QPushButton* RestoreButton() const { return restoreButton_; }

    void OnOpenBackup();
    void OnRestore();

private:
    void Fill();
    const EditLogEntry* Chosen() const;

    const EditHistory& history_;
    std::string protocolPath_;
    Prompts& prompts_;
    std::vector<EditLogEntry> entries_;
    bool restored_ = false;
    QListWidget* list_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* restoreButton_ = nullptr;
};

}  // namespace kavus
