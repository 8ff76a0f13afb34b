#include "reports/qt/TypeRptDlg.h"

#include <QPushButton>

#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "reports/qt/NameCombo.h"
#include "reports/qt/ReportDatePicker.h"
#include "reports/qt/TemplateLayout.h"
#include "ui/DialogUnits.h"
#include "ui/QtPrompts.h"

namespace kavus {

CTypeRptDlg::CTypeRptDlg(QWidget* parent) : QDialog(parent) {
    // The last seven days up to now, each end at this moment's time of day.
    startTime = Now() - 604800;
    endTime = Now();

    SetUpTemplateDialog(*this, 280, 71);
    setWindowTitle(FromCp1251("Статистика использования времени"_w));

    QPushButton* create = AddTemplateButton(this, "Создать"_w, 6, 54, 50, 14);
    create->setObjectName(QStringLiteral("button1"));
    create->setDefault(true);
    QPushButton* cancel = AddTemplateButton(this, "Отмена"_w, 228, 54, 50, 14);
    cancel->setObjectName(QStringLiteral("button2"));
    AddTemplateGroupBox(this, "Период"_w, 6, 0, 270, 30);
    AddTemplateLabel(this, "с:"_w, 12, 12, 12, 12);
    startPicker_ = new CReportDatePicker(this);
    startPicker_->setObjectName(QStringLiteral("picker1018"));
    startPicker_->setGeometry(DluRect(24, 12, 108, 12));
    AddTemplateLabel(this, "по:"_w, 144, 12, 12, 12);
    endPicker_ = new CReportDatePicker(this);
    endPicker_->setObjectName(QStringLiteral("picker1020"));
    endPicker_->setGeometry(DluRect(162, 12, 108, 12));
    AddTemplateLabel(this, "Пользователь:"_w, 6, 36, 54, 12);
    userCombo_ = new CNameCombo(this);
    userCombo_->setObjectName(QStringLiteral("combo1010"));
    PlaceTemplateCombo(*userCombo_, 66, 36, 210, 84);

    connect(create, &QPushButton::clicked, this, &CTypeRptDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CTypeRptDlg::reject);
}

int CTypeRptDlg::exec() {
    startPicker_->SetTime(startTime);
    endPicker_->SetTime(endTime);
    userCombo_->SetNames(users);
    return QDialog::exec();
}

void CTypeRptDlg::accept() {
    userCombo_->ReadFilter(userFilter);
    startPicker_->GetTime(startTime);
    endPicker_->GetTime(endTime);
    QDialog::accept();
}

}  // namespace kavus
