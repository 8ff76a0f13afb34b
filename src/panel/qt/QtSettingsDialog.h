/*
 * Puts a Qt window behind the settings editing; prompts and owner are borrowed, so both must
 * outlive its use in Run.
 */
#pragma once

#include "panel/AppSettings.h"

class QWidget;

namespace kavus {

class Prompts;

// Runs CConfDlg for AppSettings::EditSettings.
class QtSettingsDialog final : public SettingsDialog {
public:
    QtSettingsDialog(Prompts& prompts, QWidget* owner = nullptr) : prompts_(prompts), owner_(owner) {}
    [[nodiscard]] bool Run(SettingsDialogData& data) override;

private:
    Prompts& prompts_;
    QWidget* owner_;
};

}  // namespace kavus
