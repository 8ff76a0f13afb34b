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

// The parameters of the consolidated report: the period, the project, task and
// user filters and the fields to split by. The caller fills the three lists,
// runs the dialog and, on OK, reads the members.
class CProtoRptDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CProtoRptDlg(QWidget* parent = nullptr);

    // Puts the members into the controls, then runs the dialog.
    int exec() override;
    void accept() override;

    TimeValue startTime = 0;
    TimeValue endTime = 0;
    std::vector<std::string> projects;
    std::vector<std::string> tasks;
    std::vector<std::string> users;
    std::string projectFilter;
    std::string taskFilter;
    std::string userFilter;              // on opening, each filter selects its name when listed
    std::optional<PeriodPreset> preset;  // on opening: shown instead of the period
    bool byDate = true;
    bool byUser = true;
    bool byProject = true;
    bool byTask = true;
    // The check box "Показать диаграмму": a chart after the report is written.
    bool showChart = false;

private:
    CPeriodControls period_;
    CNameCombo* projectCombo_ = nullptr;
    CNameCombo* taskCombo_ = nullptr;
    CNameCombo* userCombo_ = nullptr;
    QCheckBox* dateCheck_ = nullptr;
    QCheckBox* userCheck_ = nullptr;
    QCheckBox* projectCheck_ = nullptr;
    QCheckBox* taskCheck_ = nullptr;
    QCheckBox* chartCheck_ = nullptr;
};

}  // namespace kavus
