#include "viewer/qt/ProtoDatePicker.h"

#include <QLocale>
#include <QSignalBlocker>

#include "ui/CalendarDrop.h"

namespace kavus {

CProtoDatePicker::CProtoDatePicker(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    DropCalendarAtRightEdge(this);
    setDisplayFormat(QLocale(QLocale::Russian, QLocale::Russia).dateFormat(QLocale::ShortFormat));
    // A whole day inside the range local time can convert in any zone, so
    // every date offered turns into a time value.
    setDateRange(QDate(1970, 1, 2), QDate(3000, 12, 30));
    connect(this, &QDateEdit::dateChanged, this, &CProtoDatePicker::OnDateChanged);
}

void CProtoDatePicker::SetValue(TimeValue value) {
    LocalFields fields;
    if (!ToLocalFields(value, fields)) return;
    value_ = value;
    const QSignalBlocker blocker(this);
    setDate(QDate(fields.year, fields.month, fields.day));
}

bool CProtoDatePicker::focusNextPrevChild(bool next) {
    // One stop in the tab order; the arrows move between day, month and year.
    return QWidget::focusNextPrevChild(next);
}

void CProtoDatePicker::OnDateChanged(const QDate& date) {
    LocalFields fields;
    if (!ToLocalFields(value_, fields)) return;
    fields.year = date.year();
    fields.month = date.month();
    fields.day = date.day();
    TimeValue moved = 0;
    if (FromLocalFields(fields, moved)) value_ = moved;
}

}  // namespace kavus
