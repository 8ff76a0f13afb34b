#include "reports/qt/TypeRptDlg.h"

#include <QCheckBox>

#include "platform/Text1251.h"
#include "reports/qt/NameCombo.h"
#include "reports/qt/PeriodControls.h"
#include "reports/qt/TemplateLayout.h"
#include "ui/ContextHelp.h"
#include "ui/DialogUnits.h"
#include "ui/QtPrompts.h"

namespace kavus {

CTypeRptDlg::CTypeRptDlg(QWidget* parent) : QDialog(parent) {
    SetHelpTopic(this, "reports.html#stats");
    SetLastSevenDays(startTime, endTime);

    SetUpTemplateDialog(*this, 280, 71);
    setWindowTitle(FromCp1251("Статистика использования времени"_w));

    AddCreateCancelButtons(*this, 6, 54);
    period_.Add(*this);
    AddTemplateLabel(this, "Пользователь:"_w, 6, 36, 54, 12);
    userCombo_ = new CNameCombo(this);
    userCombo_->setObjectName(QStringLiteral("combo1010"));
    PlaceTemplateCombo(*userCombo_, 66, 36, 210, 84);
    chartCheck_ = AddChartCheckBox(this, 62, 54, 86);
    period_.AddPresets(*this, 152, 54, 70);
}

int CTypeRptDlg::exec() {
    period_.Show(startTime, endTime);
    period_.ShowPreset(preset);
    userCombo_->SetNames(users);
    userCombo_->SelectName(userFilter);
    chartCheck_->setChecked(showChart);
    return QDialog::exec();
}

void CTypeRptDlg::accept() {
    // A filter offered from last time is replaced by what is chosen now.
    userFilter.clear();
    userCombo_->ReadFilter(userFilter);
    period_.Read(startTime, endTime);
    preset = period_.ChosenPreset();
    showChart = chartCheck_->isChecked();
    QDialog::accept();
}

}  // namespace kavus
