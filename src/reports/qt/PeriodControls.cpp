#include "reports/qt/PeriodControls.h"

#include <QDialog>
#include <QPushButton>

#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "reports/qt/ReportDatePicker.h"
#include "reports/qt/TemplateLayout.h"
#include "ui/DialogUnits.h"

namespace kavus {

void SetLastSevenDays(TimeValue& startTime, TimeValue& endTime) {
    startTime = Now() - 604800;
    endTime = Now();
}

void AddCreateCancelButtons(QDialog& dialog, int createX, int y) {
    QPushButton* create = AddTemplateButton(&dialog, "Создать"_w, createX, y, 50, 14);
    create->setObjectName(QStringLiteral("button1"));
    create->setDefault(true);
    QPushButton* cancel = AddTemplateButton(&dialog, "Отмена"_w, 228, y, 50, 14);
    cancel->setObjectName(QStringLiteral("button2"));
    // accept and reject are virtual: the dialog's own versions run.
    QObject::connect(create, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
}

void CPeriodControls::Add(QDialog& dialog) {
    AddTemplateGroupBox(&dialog, "Период"_w, 6, 0, 270, 30);
    AddTemplateLabel(&dialog, "с:"_w, 12, 12, 12, 12);
    startPicker_ = new CReportDatePicker(&dialog);
    startPicker_->setObjectName(QStringLiteral("picker1018"));
    startPicker_->setGeometry(DluRect(24, 12, 108, 12));
    AddTemplateLabel(&dialog, "по:"_w, 144, 12, 12, 12);
    endPicker_ = new CReportDatePicker(&dialog);
    endPicker_->setObjectName(QStringLiteral("picker1020"));
    endPicker_->setGeometry(DluRect(162, 12, 108, 12));
}

void CPeriodControls::Show(TimeValue startTime, TimeValue endTime) {
    startPicker_->SetTime(startTime);
    endPicker_->SetTime(endTime);
}

void CPeriodControls::Read(TimeValue& startTime, TimeValue& endTime) const {
    // A shown date that has no local time (picked from the calendar, it is
    // always a real day) keeps the bound as it was shown.
    (void)startPicker_->GetTime(startTime);
    (void)endPicker_->GetTime(endTime);
}

}  // namespace kavus
