#pragma once

// What the two report parameter dialogs have in common: the Create and Cancel
// buttons and the period group with its two date pickers at the top.

#include "platform/LocalTime.h"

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

private:
    CReportDatePicker* startPicker_ = nullptr;
    CReportDatePicker* endPicker_ = nullptr;
};

}  // namespace kavus
