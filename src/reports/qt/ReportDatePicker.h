#pragma once

#include <QDateTimeEdit>
#include <QTime>

#include "platform/LocalTime.h"

namespace kavus {

// A date picker of the report dialogs: shows the short date only, drops a
// calendar down at its right edge, and keeps the time of day of the value it
// was given, so that the report receives the chosen date at that time of day.
// Both directions go through the core's local time, never Qt's, so a value
// read back is exactly what the core would compute for the same fields.
class CReportDatePicker final : public QDateTimeEdit {
    Q_OBJECT
public:
    explicit CReportDatePicker(QWidget* parent = nullptr);

    void SetTime(TimeValue time);
    // The shown date at the held time of day; false (and time unchanged) when
    // that local time cannot be converted.
    [[nodiscard]] bool GetTime(TimeValue& time) const;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    QTime timeOfDay_;
};

}  // namespace kavus
