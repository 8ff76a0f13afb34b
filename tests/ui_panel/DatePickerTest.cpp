/*
 * Holds two picker classes to the same keyboard and popup behaviour through one template. The
 * window has to be shown, exposed and active first, because the checks read the application's
 * focus widget. The two focus steps run before the calendar is opened, and the popup is closed
 * before the window goes out of scope.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "reports/qt/ReportDatePicker.h"
#include "viewer/qt/ProtoDatePicker.h"

namespace kavus {
namespace {

// Each picker of the console between two fields: Tab passes it in one step
// both ways, and its calendar drops down at its right edge.
template <typename Picker>
void CheckPicker() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* picker = new Picker(&window);
    auto* after = new QPushButton(QStringLiteral("OK"), &window);
    layout->addWidget(before);
    layout->addWidget(picker);
    layout->addWidget(after);
    window.resize(400, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);

    picker->setFocus(Qt::TabFocusReason);
    QTest::keyClick(picker, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    picker->setFocus(Qt::BacktabFocusReason);
    QTest::keyClick(picker, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), before);

    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 4, picker->height() / 2));
    QWidget* popup = picker->calendarWidget()->window();
    ASSERT_TRUE(popup->isVisible());
    // QRect::right() is the last pixel inside: a picker 100 wide at global x 200 ends at 299,
    // which is 200 + 100 - 1.
    EXPECT_EQ(popup->frameGeometry().right(), picker->mapToGlobal(QPoint(picker->width(), 0)).x() - 1);
    popup->close();
}

TEST(DatePickers, OneTabStopAndCalendarAtTheRightEdge) {
    {
        // Both runs fail on the same source lines, so the trace names the picker.
        SCOPED_TRACE("editor");
        CheckPicker<CProtoDatePicker>();
    }
    {
        SCOPED_TRACE("reports");
        CheckPicker<CReportDatePicker>();
    }
}

}  // namespace
}  // namespace kavus
