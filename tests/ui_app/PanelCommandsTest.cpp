// The panel as the application connects it: a row opens the real viewer,
// the menu's report commands open the reports' own windows.

#include <gtest/gtest.h>

#include <QDir>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>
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
#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "reports/qt/ProtoRptDlg.h"
#include "reports/qt/TypeRptDlg.h"
#include "ui/QtPrompts.h"
#include "viewer/qt/ProtoViewer.h"

namespace kavus {
namespace {

using test::Local;
using test::WhenModal;

class PanelCommandsTest : public test::PanelWindowFixture {
protected:
    // The commands are connected in the body because they need the panel that the initializer
    // makes.
    PanelCommandsTest() : panel(MakePanel()) { ConnectPanelCommands(*panel); }

    std::unique_ptr<CKAVUSDlg> panel;
};

TEST_F(PanelCommandsTest, ARowOpensItsUsersViewerWhileTheTimerIsHeldOnce) {
    panel->show();
    ASSERT_EQ(panel->Model()->rowCount(), 3);
    QString shownUser;
    // Stays -1 if the viewer never opens, which tells that failure from a viewer opened with a
    // count of 0.
    int busy = -1;
    // The handler has to be waiting before the viewer opens: the window is modal, and it is
    // reject() here that lets the test go on.
    WhenModal<CProtoViewer>([&](CProtoViewer& viewer) {
        shownUser = viewer.windowTitle();
        busy = BusyCount();
        viewer.reject();
    });
    // Set only after the panel is shown, so that the refresh time checked at the end belongs to a
    // reading made after this point.
    clock.Set(Local(2024, 3, 5, 10, 4));
    QTableView* list = panel->List();
    // visualRect() gives viewport coordinates, so the click goes to the viewport and not to the
    // list itself. Row 1 is the second user.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(panel->Model()->index(1, 2)).center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(shownUser.contains(FromCp1251("Петров"_w))) << shownUser.toStdString();
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(BusyCount(), 0);
    // The list is read again once the viewer has closed.
    EXPECT_EQ(panel->LastRefreshTime(), Local(2024, 3, 5, 10, 4));
}

TEST_F(PanelCommandsTest, TheReportCommandsOpenTheirParameterDialogs) {
    bool consolidated = false;
    // Rejecting the dialog at once ends the command at its parameters; the flag proves that a
    // window of this very class came up.
    WhenModal<CProtoRptDlg>([&](CProtoRptDlg& dialog) {
        consolidated = true;
        dialog.reject();
    });
    panel->OnCommand(kCmdConsolidatedReport);
    EXPECT_TRUE(consolidated);

    bool statistics = false;
    WhenModal<CTypeRptDlg>([&](CTypeRptDlg& dialog) {
        statistics = true;
        dialog.reject();
    });
    panel->OnCommand(kCmdUsageStatistics);
    EXPECT_TRUE(statistics);
    EXPECT_TRUE(prompts.calls.empty());  // the reports use windows of their own
}

}  // namespace
}  // namespace kavus
