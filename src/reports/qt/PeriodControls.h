#pragma once

// What the two report parameter dialogs have in common: the Create and Cancel
// buttons and the period group with its two date pickers at the top.

#include <optional>

#include "platform/LocalTime.h"
#include "reports/ReportPeriods.h"

class QComboBox;
class QDialog;
class QPushButton;

namespace kavus {

class CReportDatePicker;

// The period a report dialog opens with: the last seven days up to now, each
// end at this moment's time of day.
void SetLastSevenDays(TimeValue& startTime, TimeValue& endTime);

// Create (the default button, it accepts) at createX and Cancel (it rejects)
// at the right-hand edge, both on the row y, in dialog units.
void AddCreateCancelButtons(QDialog& dialog, int createX, int y);

// The period group ("с:" and "по:" with a picker each) along the top.
class CPeriodControls {
public:
    void Add(QDialog& dialog);
    void Show(TimeValue startTime, TimeValue endTime);
    void Read(TimeValue& startTime, TimeValue& endTime) const;

    // An addition to the templates: a drop-down list of the periods in one
    // click ("Свой период" first, for whatever the pickers hold), in the free
    // room of the button row. Choosing one puts its days into the pickers;
    // changing a picker by hand goes back to "Свой период".
    void AddPresets(QDialog& dialog, int x, int y, int w);
    // Shows the preset's days around now; nullopt: "Свой период".
    void ShowPreset(std::optional<PeriodPreset> preset);
    std::optional<PeriodPreset> ChosenPreset() const;

private:
    void ApplyPreset(int index);

    CReportDatePicker* startPicker_ = nullptr;
    CReportDatePicker* endPicker_ = nullptr;
    QComboBox* presets_ = nullptr;
    bool applying_ = false;
};

}  // namespace kavus
