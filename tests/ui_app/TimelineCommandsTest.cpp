// The day timeline as the application connects it: the panel's menu item,
// the line of the current time following the panel's refresh, and the
// viewer's button.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>

#include "app/PanelCommands.h"
#include "common/LocalTimes.h"
#include "common/MapStore.h"
#include "common/ModalDriver.h"
#include "common/PanelFixture.h"
#include "common/PanelWindowFixture.h"
#include "common/ScriptedPrompts.h"
#include "common/ScriptedSettingsDialog.h"
#include "common/SettingsScope.h"
#include "panel/AppSettings.h"
#include "panel/models/UserEntryModel.h"
#include "panel/qt/KAVUSDlg.h"
#include "pictures/qt/PicturePane.h"
#include "pictures/qt/TimelineDlg.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "ui/QtPrompts.h"
#include "viewer/qt/ProtoViewer.h"

namespace kavus {
namespace {

using test::Local;
using test::WhenModal;

// Both tests go through the connected panel: one opens the timeline by command, the other by way
// of a row's viewer.
class TimelineCommands : public test::PanelWindowFixture {
protected:
    TimelineCommands() : panel(MakePanel()) { ConnectPanelCommands(*panel, &sizes); }

    // ConnectPanelCommands gets the address of this store, so it is declared before the panel and
    // outlives it.
    test::MapStore sizes;
    std::unique_ptr<CKAVUSDlg> panel;
};

TEST_F(TimelineCommands, TheTimelineShowsThePanelsUsersAndFollowsItsRefresh) {
    panel->show();
    std::size_t lanes = 0;
    double before = 0, after = 0;
    // Registered before the command, because OnCommand comes back only after the dialog has
    // closed; the handler must end it with reject().
    WhenModal<CTimelineDlg>([&](CTimelineDlg& dlg) {
        lanes = dlg.Timeline().lanes.size();
        before = dlg.Pane()->GetPicture()->overlay.lines.at(0).x1;
        // Two hours in seconds. The clock moves before Refresh(), so the line's second x1 belongs
        // to the later time.
        clock.Advance(2 * 3600);
        panel->Refresh();
        after = dlg.Pane()->GetPicture()->overlay.lines.at(0).x1;
        dlg.reject();
    });
    panel->OnCommand(kCmdDayTimeline);
    EXPECT_EQ(lanes, panel->Entries().size());
    EXPECT_GT(lanes, 0u);
    EXPECT_GT(after, before);
    EXPECT_TRUE(sizes.ints.count("Width"));  // the size is remembered where the application says
}

TEST_F(TimelineCommands, TheViewersButtonShowsThatUsersLane) {
    panel->show();
    std::size_t lanes = 0;
    std::string user;
    WhenModal<CProtoViewer>([&](CProtoViewer& viewer) {
        EXPECT_TRUE(viewer.TimelineButton()->isVisible());
        // The inner handler is set inside the outer one, before the click that opens the timeline
        // over the viewer. Each reject() ends its own loop, the inner first.
        WhenModal<CTimelineDlg>([&](CTimelineDlg& dlg) {
            lanes = dlg.Timeline().lanes.size();
            // Guards the index: with no lane, lanes[0] would be out of range.
            if (lanes == 1) user = dlg.Timeline().lanes[0].user;
            dlg.reject();
        });
        viewer.TimelineButton()->click();
        viewer.reject();
    });
    QTableView* list = panel->List();
    // Row 1 of the list is Entries()[1], which the last check relies on.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(panel->Model()->index(1, 2)).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(lanes, 1u);
    EXPECT_EQ(user, panel->Entries()[1].userName);
}

}  // namespace
}  // namespace kavus
