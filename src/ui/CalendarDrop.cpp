#include "ui/CalendarDrop.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QEvent>

namespace kavus {

namespace {

class RightEdgeDrop final : public QObject {
public:
    explicit RightEdgeDrop(QDateTimeEdit* picker) : QObject(picker), picker_(picker) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the popup's Show matters. Other events also arrive while the
        // picker is being destroyed (the popup is its child), when the picker
        // must not be touched any more.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* popup = static_cast<QWidget*>(watched);
            const QPoint bottomRight = picker_->mapToGlobal(QPoint(picker_->width(), picker_->height()));
            popup->move(bottomRight.x() - popup->width(), popup->y());
        }
        return false;
    }

private:
    QDateTimeEdit* picker_;
};

}  // namespace

void DropCalendarAtRightEdge(QDateTimeEdit* picker) {
    if (picker == nullptr || !picker->calendarPopup()) return;
    QCalendarWidget* calendar = picker->calendarWidget();
    if (calendar == nullptr) return;
    if (QWidget* popup = calendar->window()) popup->installEventFilter(new RightEdgeDrop(picker));
}

}  // namespace kavus
