#pragma once

class QDateTimeEdit;

namespace kavus {

// The calendar of a date picker drops down aligned with the right edge of the
// field, as in every date picker of the console.
void DropCalendarAtRightEdge(QDateTimeEdit* picker);

}  // namespace kavus
