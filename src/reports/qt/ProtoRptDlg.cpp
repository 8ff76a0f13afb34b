#include "reports/qt/ProtoRptDlg.h"

#include <QCheckBox>

#include "platform/Text1251.h"
#include "reports/qt/NameCombo.h"
#include "reports/qt/PeriodControls.h"
#include "reports/qt/TemplateLayout.h"
#include "ui/ContextHelp.h"
#include "ui/DialogUnits.h"
#include "ui/QtPrompts.h"

namespace kavus {

namespace {

QCheckBox* AddCheck(QWidget* parent, std::string_view text, const char* name, int x, int y, int w, int h) {
    auto* check = new QCheckBox(FromCp1251(text), parent);
    check->setObjectName(QString::fromLatin1(name));
    check->setGeometry(DluRect(x, y, w, h));
    return check;
}

}  // namespace

CProtoRptDlg::CProtoRptDlg(QWidget* parent) : QDialog(parent) {
    SetHelpTopic(this, "reports.html#consolidated");
    SetLastSevenDays(startTime, endTime);

    SetUpTemplateDialog(*this, 280, 118);
    setWindowTitle(FromCp1251("Консолидированный отчет"_w));

    AddCreateCancelButtons(*this, 0, 102);

    period_.Add(*this);

    AddTemplateGroupBox(this, "Фильтр"_w, 6, 30, 186, 66);
    AddTemplateLabel(this, "Проект:"_w, 12, 44, 36, 8);
    projectCombo_ = new CNameCombo(this);
    projectCombo_->setObjectName(QStringLiteral("combo1008"));
    PlaceTemplateCombo(*projectCombo_, 66, 42, 120, 90);
    AddTemplateLabel(this, "Задача:"_w, 12, 62, 36, 9);
    taskCombo_ = new CNameCombo(this);
    taskCombo_->setObjectName(QStringLiteral("combo1009"));
    PlaceTemplateCombo(*taskCombo_, 66, 60, 120, 84);
    AddTemplateLabel(this, "Пользователь:"_w, 12, 79, 54, 12);
    userCombo_ = new CNameCombo(this);
    userCombo_->setObjectName(QStringLiteral("combo1010"));
    PlaceTemplateCombo(*userCombo_, 66, 78, 120, 84);

    AddTemplateGroupBox(this, "Поля"_w, 198, 30, 78, 66);
    dateCheck_ = AddCheck(this, "Дата"_w, "check1003", 204, 42, 54, 12);
    userCheck_ = AddCheck(this, "Пользователь"_w, "check1004", 204, 54, 66, 12);
    projectCheck_ = AddCheck(this, "Проект"_w, "check1005", 204, 66, 54, 12);
    taskCheck_ = AddCheck(this, "Задача"_w, "check1006", 204, 78, 54, 12);
    chartCheck_ = AddChartCheckBox(this, 56, 102, 86);
    period_.AddPresets(*this, 146, 102, 76);
}

int CProtoRptDlg::exec() {
    period_.Show(startTime, endTime);
    period_.ShowPreset(preset);
    dateCheck_->setChecked(byDate);
    userCheck_->setChecked(byUser);
    projectCheck_->setChecked(byProject);
    taskCheck_->setChecked(byTask);
    projectCombo_->SetNames(projects);
    taskCombo_->SetNames(tasks);
    userCombo_->SetNames(users);
    projectCombo_->SelectName(projectFilter);
    taskCombo_->SelectName(taskFilter);
    userCombo_->SelectName(userFilter);
    chartCheck_->setChecked(showChart);
    return QDialog::exec();
}

void CProtoRptDlg::accept() {
    // Filters offered from last time are replaced by what is chosen now.
    projectFilter.clear();
    taskFilter.clear();
    userFilter.clear();
    projectCombo_->ReadFilter(projectFilter);
    taskCombo_->ReadFilter(taskFilter);
    userCombo_->ReadFilter(userFilter);
    period_.Read(startTime, endTime);
    preset = period_.ChosenPreset();
    byDate = dateCheck_->isChecked();
    byUser = userCheck_->isChecked();
    byProject = projectCheck_->isChecked();
    byTask = taskCheck_->isChecked();
    showChart = chartCheck_->isChecked();
    QDialog::accept();
}

}  // namespace kavus
