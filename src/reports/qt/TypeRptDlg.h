#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "platform/LocalTime.h"
#include "reports/qt/PeriodControls.h"

class QCheckBox;

namespace kavus {

class CNameCombo;

// The parameters of the time-usage statistics: the period and one user or all.
// The caller fills users, runs the dialog and, on OK, reads the members.
class CTypeRptDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CTypeRptDlg(QWidget* parent = nullptr);

    // Puts the members into the controls, then runs the dialog.
    int exec() override;
    void accept() override;

    TimeValue startTime = 0;
    TimeValue endTime = 0;
    std::vector<std::string> users;
    std::string userFilter;              // on opening: the user to select, when listed
    std::optional<PeriodPreset> preset;  // on opening: shown instead of the period
    // The check box "Показать диаграмму": a chart after the report is written.
    bool showChart = false;

private:
    CPeriodControls period_;
    CNameCombo* userCombo_ = nullptr;
    QCheckBox* chartCheck_ = nullptr;
};

}  // namespace kavus
