#pragma once

#include <QDateEdit>

#include "platform/LocalTime.h"

namespace kavus {

// The editor's date picker. It shows a short date only, but its value is a
// whole time value: picking another date keeps the time of day the picker was
// last set to. Both directions go through the core's local time, so the value
// is exactly what the core computes for the same fields.
class CProtoDatePicker final : public QDateEdit {
    Q_OBJECT
public:
    explicit CProtoDatePicker(QWidget* parent = nullptr);

    void SetValue(TimeValue value);
    TimeValue GetValue() const { return value_; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void OnDateChanged(const QDate& date);

    TimeValue value_ = 0;
};

}  // namespace kavus
