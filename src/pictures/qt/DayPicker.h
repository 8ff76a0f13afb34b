#pragma once

#include <QDateEdit>

class QKeyEvent;

namespace kavus {

// The timeline's date picker, one stop in the tab order. Up and Down step
// the part of the date under the cursor (the day, as Tab brings the focus
// in) across the ends of months and years, PageUp and PageDown a week, and
// the parts can be typed over as in any date field.
class CDayPicker final : public QDateEdit {
    Q_OBJECT
public:
    explicit CDayPicker(QWidget* parent = nullptr);

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
};

}  // namespace kavus
