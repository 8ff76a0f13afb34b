/*
 * Checks the viewer's timeline button: it appears once an opener is set, sits to the right of the
 * close button, and passes the selected row's time or, with no selection, the current time.
 */
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>

#include "common/LocalTimes.h"
#include "common/ProtoLines.h"
#include "common/ScriptedPrompts.h"
#include "platform/Clock.h"
#include "viewer/qt/ProtoViewer.h"

namespace kavus::test {
namespace {

TEST(ViewerTimelineButton, OpensTheDayOfTheSelectedRowElseToday) {
    FixedClock clock(Local(2024, 3, 9, 10, 0));
    ScopedClock use(clock);
    ScriptedPrompts prompts;
    // The path need not exist, because the records are added by hand below.
    CProtoViewer viewer("U", "/nowhere/u.wlg", prompts);
    viewer.AddRecord(Record(Activity, Local(2024, 3, 5, 9, 0), "U", "P", "T", 1));
    viewer.AddRecord(Record(Activity, Local(2024, 3, 6, 9, 0), "U", "P", "T", 1));
    viewer.show();
    EXPECT_FALSE(viewer.TimelineButton()->isVisible());

    std::vector<TimeValue> days;
    // A recorder takes the place of a real timeline window and keeps the times in the order of the
    // clicks.
    viewer.SetTimelineOpener([&](QWidget* parent, TimeValue day) {
        EXPECT_EQ(parent, &viewer);
        days.push_back(day);
    });
    EXPECT_TRUE(viewer.TimelineButton()->isVisible());
    EXPECT_EQ(viewer.TimelineButton()->geometry().top(), viewer.CloseButton()->geometry().top());
    EXPECT_GT(viewer.TimelineButton()->geometry().left(), viewer.CloseButton()->geometry().right());
    viewer.TimelineButton()->click();
    // Index 1 is the second record, that of 6 March.
    viewer.List()->selectionModel()->select(viewer.List()->model()->index(1, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    viewer.TimelineButton()->click();
    // The row's full time arrives, 9:00 included, not the start of its day.
    EXPECT_EQ(days, (std::vector<TimeValue>{Local(2024, 3, 9, 10, 0), Local(2024, 3, 6, 9, 0)}));
}

}  // namespace
}  // namespace kavus::test
