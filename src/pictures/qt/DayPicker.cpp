#include "pictures/qt/DayPicker.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "ui/CalendarDrop.h"

namespace kavus {

CDayPicker::CDayPicker(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // Days whose every local time converts in any zone, so that each day
    // offered can be read.
    setDateRange(QDate(1970, 1, 2), QDate(3000, 12, 30));
    DropCalendarAtRightEdge(this);
}

void CDayPicker::stepBy(int steps) {
    // A date field on its own stops at the last day of the month and keeps
    // the day when the month changes; a day that follows the 31st is the 1st.
    const Section part = currentSection();
    QDate moved;
    switch (part) {
        case MonthSection:
            moved = date().addMonths(steps);
            break;
        case YearSection:
            moved = date().addYears(steps);
            break;
        default:
            moved = date().addDays(steps);
            break;
    }
    if (moved < minimumDate()) moved = minimumDate();
    if (moved > maximumDate()) moved = maximumDate();
    setDate(moved);
    setSelectedSection(part == NoSection ? DaySection : part);
}

QAbstractSpinBox::StepEnabled CDayPicker::stepEnabled() const {
    StepEnabled enabled = StepNone;
    if (date() > minimumDate()) enabled |= StepDownEnabled;
    if (date() < maximumDate()) enabled |= StepUpEnabled;
    return enabled;
}

void CDayPicker::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        const Section part = currentSection();
        QDate moved = date().addDays(event->key() == Qt::Key_PageUp ? 7 : -7);
        if (moved < minimumDate()) moved = minimumDate();
        if (moved > maximumDate()) moved = maximumDate();
        setDate(moved);
        setSelectedSection(part == NoSection ? DaySection : part);
        event->accept();
        return;
    }
    // A part typed in full moves the cursor on to the next part; that part
    // is selected, so that the day and then the month can be typed in a row,
    // and a separator typed after it, as in "05/03", keeps it selected.
    const QString typed = event->text();
    if (typed.size() == 1 && QStringLiteral("/.-").contains(typed) && lineEdit()->hasSelectedText()) {
        event->accept();
        return;
    }
    const Section before = currentSection();
    QDateEdit::keyPressEvent(event);
    if (!typed.isEmpty() && currentSection() != before && !lineEdit()->hasSelectedText())
        setSelectedSection(currentSection());
}

bool CDayPicker::focusNextPrevChild(bool next) {
    // Tab leaves the picker instead of walking its day, month and year.
    return QWidget::focusNextPrevChild(next);
}

}  // namespace kavus
