#include "reports/qt/ReportDatePicker.h"

#include "ui/CalendarDrop.h"

namespace kavus {

namespace {

// Dates whose every local time converts in any zone, so that a chosen date
// always reaches the report.
const QDate kFirstDate(1970, 1, 2);
const QDate kLastDate(3000, 12, 30);

}  // namespace

CReportDatePicker::CReportDatePicker(QWidget* parent) : QDateTimeEdit(parent) {
    // The fields shown are local calendar fields computed by the core; the
    // editor must not shift them by a zone or a daylight-saving gap of its own.
    setTimeSpec(Qt::UTC);
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setDateRange(kFirstDate, kLastDate);
    setCalendarPopup(true);
    DropCalendarAtRightEdge(this);
}

void CReportDatePicker::SetTime(TimeValue time) {
    LocalFields f;
    if (!ToLocalFields(time, f)) {
        f = LocalFields{};
        f.year = time < kMinConvertibleTime ? kFirstDate.year() : kLastDate.year();
        f.month = time < kMinConvertibleTime ? kFirstDate.month() : kLastDate.month();
        f.day = time < kMinConvertibleTime ? kFirstDate.day() : kLastDate.day();
    }
    // A leap second has no place on a clock face; it reads as the second before.
    timeOfDay_ = QTime(f.hour, f.minute, f.second > 59 ? 59 : f.second);
    setDateTime(QDateTime(QDate(f.year, f.month, f.day), timeOfDay_, Qt::UTC));
}

bool CReportDatePicker::GetTime(TimeValue& time) const {
    const QDate d = date();
    LocalFields f;
    f.year = d.year();
    f.month = d.month();
    f.day = d.day();
    f.hour = timeOfDay_.hour();
    f.minute = timeOfDay_.minute();
    f.second = timeOfDay_.second();
    TimeValue converted = 0;
    if (!FromLocalFields(f, converted)) return false;
    time = converted;
    return true;
}

bool CReportDatePicker::focusNextPrevChild(bool next) {
    // Tab leaves the picker instead of walking its day, month and year: the
    // picker is one stop in the tab order; the arrows move between its parts.
    return QWidget::focusNextPrevChild(next);
}

}  // namespace kavus
