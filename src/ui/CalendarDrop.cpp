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
        QCalendarWidget* calendar = picker_->calendarWidget();
        if (event->type() == QEvent::Show && calendar != nullptr && watched == calendar->window()) {
            QWidget* popup = calendar->window();
            const QPoint bottomRight = picker_->mapToGlobal(QPoint(picker_->width(), picker_->height()));
            popup->move(bottomRight.x() - popup->width(), popup->y());
        }
        return QObject::eventFilter(watched, event);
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
