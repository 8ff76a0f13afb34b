#include "reports/qt/PeriodControls.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>

#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "reports/qt/ReportDatePicker.h"
#include "reports/qt/TemplateLayout.h"
#include "ui/DialogUnits.h"
#include "ui/QtPrompts.h"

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

void CPeriodControls::AddPresets(QDialog& dialog, int x, int y, int w) {
    presets_ = new QComboBox(&dialog);
    presets_->setObjectName(QStringLiteral("presetCombo"));
    presets_->setToolTip(FromCp1251("Период в один щелчок"_w));
    presets_->addItem(FromCp1251("Свой период"_w));
    for (const PeriodPresetName& p : PeriodPresets()) presets_->addItem(FromCp1251(p.text));
    PlaceTemplateCombo(*presets_, x, y, w, 100);
    QObject::connect(presets_, &QComboBox::activated, presets_, [this](int index) { ApplyPreset(index); });
    for (CReportDatePicker* picker : {startPicker_, endPicker_}) {
        QObject::connect(picker, &QDateTimeEdit::dateChanged, presets_, [this] {
            if (!applying_) presets_->setCurrentIndex(0);
        });
    }
}

void CPeriodControls::ApplyPreset(int index) {
    if (index <= 0 || static_cast<std::size_t>(index) > PeriodPresets().size()) return;
    TimeValue from = 0, to = 0;
    if (!PresetPeriod(PeriodPresets()[static_cast<std::size_t>(index - 1)].preset, Now(), from, to)) return;
    applying_ = true;
    Show(from, to);
    applying_ = false;
    presets_->setCurrentIndex(index);
}

void CPeriodControls::ShowPreset(std::optional<PeriodPreset> preset) {
    if (presets_ == nullptr) return;
    presets_->setCurrentIndex(0);
    const auto all = PeriodPresets();
    for (std::size_t i = 0; preset && i < all.size(); ++i) {
        if (all[i].preset == *preset) ApplyPreset(static_cast<int>(i + 1));
    }
}

std::optional<PeriodPreset> CPeriodControls::ChosenPreset() const {
    if (presets_ == nullptr || presets_->currentIndex() <= 0) return std::nullopt;
    return PeriodPresets()[static_cast<std::size_t>(presets_->currentIndex() - 1)].preset;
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
