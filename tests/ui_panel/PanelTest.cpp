/*
 * Drives the panel window through its methods, its widgets and synthetic input, and compares the
 * result with what the fixture recorded. The folder, size and period come from CurrentSettings(),
 * so a test that needs other values at the start sets them before MakePanel(), which already fills
 * the list. Time stands still unless a test sets the clock, and OnTimerTick() is called by hand,
 * so nothing waits for a real period. Menus run loops of their own; whatever watches or closes
 * them has to be in place before they open.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <functional>

#include "TestSupport.h"
#include "common/PanelWindowFixture.h"
#include "panel/models/UserEntryModel.h"
#include "panel/qt/KAVUSDlg.h"
#include "platform/Clock.h"
#include "platform/FileAccess.h"
#include "platform/Text1251.h"
#include "ui/HeaderButton.h"
#include "ui/QtPrompts.h"
#include "ui/XColorStatic.h"

namespace kavus {
namespace {

using test::Local;
using test::MapStore;
using test::ScriptedPrompts;
using test::ScriptedSettingsDialog;

// Gives the QString that widget texts are compared in. Fields of type std::string, such as
// userName, keep the 1251 bytes and are compared without it.
QString Q(std::string_view cp1251) { return FromCp1251(cp1251); }

// Closes the first menu that shows and keeps how many items it had.
class MenuCounter final : public QObject {
public:
    // Doubles as the latch: below zero means that no menu has been seen, so a later menu cannot
    // overwrite the count of the first.
    int items = -1;

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu != nullptr && event->type() == QEvent::Show && items < 0) {
            // Counts the menu's own actions. A submenu is one of them and its entries are not
            // added, so the command menu gives 6 although its help submenu holds two more.
            items = static_cast<int>(menu->actions().size());
            // Queued, so that the close is delivered by the menu's own loop and ends it, instead
            // of running in the middle of the Show event. With the menu as context the call is
            // dropped if the menu is destroyed first.
            QMetaObject::invokeMethod(
                menu, [menu] { menu->close(); }, Qt::QueuedConnection);
        }
        // False passes the event on; true would swallow it before the menu handled it.
        return false;
    }
};

// Runs `press` and says how many items the command menu that it dropped down
// had; -1 when no menu came. The menu drops down from a queued call once the
// press is done, and is a nested loop of its own: when the events that the
// press left have been handled, the menu has come and gone.
int MenuItemsShownBy(const std::function<void()>& press) {
    MenuCounter counter;
    // On the application the filter sees the events of all its widgets, so the helper needs no
    // pointer to the menu.
    qApp->installEventFilter(&counter);
    press();
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&counter);
    return counter.items;
}

// A panel over the fixture folder on 5 March 2024 at 10:03, Moscow time.
class PanelTest : public test::PanelWindowFixture {
protected:
    // Takes the display text of each cell; a cell without a value gives an empty string. The row
    // is a position in the present sort order, so the same number can stand for another user after
    // a refresh or a header click.
    QStringList Row(const CKAVUSDlg& panel, int row) const {
        QStringList cells;
        for (int column = 0; column < kPanelColumnCount; ++column)
            cells << panel.Model()->index(row, column).data().toString();
        return cells;
    }
    // The texts include the sort mark, " +" or " -", at the end of the sorted column's heading.
    QStringList Headings(const CKAVUSDlg& panel) const {
        QStringList headings;
        for (int column = 0; column < kPanelColumnCount; ++column)
            headings << panel.Model()->headerData(column, Qt::Horizontal).toString();
        return headings;
    }
};

TEST_F(PanelTest, StartFillsTheListFromTheFolderSortedByUser) {
    auto panel = MakePanel();
    ASSERT_EQ(panel->Model()->rowCount(), 3);
    const QStringList ivanov = {Q("Иванов"_w), QStringLiteral("09:00"), Q("Проект А"_w),
                                QStringLiteral("09:00"), QStringLiteral("T2")};
    // This user has no start times; the project cell says that the work is finished. The empty
    // work start is what the sort test later places first and last.
    const QStringList petrov = {Q("Петров"_w), QString(), Q("Работа завершена"_w), QString(), QString()};
    const QStringList sidorova = {Q("Сидорова"_w), QStringLiteral("08:00"), QString(), QString(), QString()};
    EXPECT_EQ(Row(*panel, 0), ivanov);
    EXPECT_EQ(Row(*panel, 1), petrov);
    EXPECT_EQ(Row(*panel, 2), sidorova);
    EXPECT_EQ(Headings(*panel),
              (QStringList{Q("Пользователь +"_w), Q("Начало работы"_w), Q("Текущий проект"_w),
                           Q("Начало проекта"_w), Q("Текущая задача"_w)}));
    // Exact equality holds because the test's clock does not run on between the refresh and this
    // check.
    EXPECT_EQ(panel->LastRefreshTime(), clock.Now());
    EXPECT_EQ(panel->LastRefreshLabel()->text(), Q("Время последнего обновления: 10:03"_w));
    EXPECT_TRUE(panel->LastRefreshLabel()->IsBold());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Zelkor - Ostrel  10:03 05/03/2024"));
    EXPECT_EQ(panel->TitleStrip()->text(), panel->windowTitle());
    EXPECT_TRUE(panel->TitleStrip()->IsBold());
    EXPECT_EQ(panel->TitleStrip()->FillColor(), QColor(170, 0, 102));
    EXPECT_EQ(panel->TitleStrip()->TextColor(), QColor(255, 255, 255));
    EXPECT_FALSE(panel->RefreshButton()->isChecked());
    EXPECT_EQ(BusyCount(), 0);
    EXPECT_TRUE(panel->TimerRunning());
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(PanelTest, RowsFollowTheFilesThatComeAndGo) {
    // The protocols are copied to a folder of the test's own, so that removing one leaves the
    // shared fixture folder intact.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fixture = QString::fromUtf8(test::FixtureFolder().c_str());
    for (const char* name : {"ivanov.wlg", "petrov.wlg"})
        ASSERT_TRUE(
            QFile::copy(fixture + QLatin1Char('/') + QLatin1String(name), dir.filePath(QLatin1String(name))));
    // Set before MakePanel(), whose first refresh reads the folder.
    CurrentSettings().ProtoFolder = dir.path().toStdString();
    auto panel = MakePanel();
    // Attached before the refreshes, so that each change of rows is checked as it is signalled; in
    // Fatal mode an inconsistent model aborts the run. Declared after the panel, it is destroyed
    // before the model it watches.
    QAbstractItemModelTester checker(panel->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(panel->Model()->rowCount(), 2);

    ASSERT_TRUE(
        QFile::copy(fixture + QStringLiteral("/sidorova.wlg"), dir.filePath(QStringLiteral("sidorova.wlg"))));
    panel->Refresh();
    ASSERT_EQ(panel->Model()->rowCount(), 3);
    EXPECT_EQ(Row(*panel, 2)[0], Q("Сидорова"_w));

    // Selects the row whose file is removed next; after the refresh row 0 belongs to another user.
    panel->List()->selectRow(0);
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("ivanov.wlg"))));
    panel->Refresh();
    ASSERT_EQ(panel->Model()->rowCount(), 2);
    EXPECT_EQ(Row(*panel, 0)[0], Q("Петров"_w));
    EXPECT_EQ(Row(*panel, 1)[0], Q("Сидорова"_w));
    // The rows were rebuilt: the old selection stood for another user.
    EXPECT_FALSE(panel->List()->selectionModel()->hasSelection());

    // A folder that is gone leaves an empty list.
    CurrentSettings().ProtoFolder = dir.filePath(QStringLiteral("missing")).toStdString();
    // Nothing but the setting has changed: Refresh() takes the folder from it anew on each run.
    panel->Refresh();
    EXPECT_EQ(panel->Model()->rowCount(), 0);
}

TEST_F(PanelTest, SelectedAndCurrentUserStayThroughRefreshesAndSorts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fixture = QString::fromUtf8(test::FixtureFolder().c_str());
    for (const char* name : {"petrov.wlg", "sidorova.wlg"})
        ASSERT_TRUE(
            QFile::copy(fixture + QLatin1Char('/') + QLatin1String(name), dir.filePath(QLatin1String(name))));
    CurrentSettings().ProtoFolder = dir.path().toStdString();
    auto panel = MakePanel();
    QTableView* list = panel->List();
    QItemSelectionModel* selection = list->selectionModel();
    // Translates rows to user names, because the test is about users keeping the selection while
    // their row numbers change.
    const auto selectedUsers = [&] {
        QStringList users;
        for (const QModelIndex& index : selection->selectedRows()) users << Row(*panel, index.row())[0];
        return users;
    };
    // Needs a valid current index, as row() is -1 without one; the end of the test therefore asks
    // isValid() instead.
    const auto currentUser = [&] { return Row(*panel, selection->currentIndex().row())[0]; };
    // Qt keeps the selection and the current index apart, and arrow keys start from the current
    // one. Both are set here so that both can be followed.
    selection->setCurrentIndex(panel->Model()->index(1, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(selectedUsers(), QStringList{Q("Сидорова"_w)});

    // A protocol that sorts before it moves its row down, not the choice.
    ASSERT_TRUE(
        QFile::copy(fixture + QStringLiteral("/ivanov.wlg"), dir.filePath(QStringLiteral("ivanov.wlg"))));
    panel->Refresh();
    ASSERT_EQ(panel->Model()->rowCount(), 3);
    EXPECT_EQ(selectedUsers(), QStringList{Q("Сидорова"_w)});
    EXPECT_EQ(currentUser(), Q("Сидорова"_w));
    // With two files this user was in row 1; the new protocol sorts first and pushes the row to 2.
    EXPECT_EQ(selection->currentIndex().row(), 2);

    // A sort keeps it too, and the next key goes on from it.
    panel->OnHeaderClicked(0);
    // The list was already ascending by user, so a click on column 0 turns it round: the last of
    // three rows becomes the first.
    EXPECT_EQ(selection->currentIndex().row(), 0);
    EXPECT_EQ(selectedUsers(), QStringList{Q("Сидорова"_w)});
    list->setFocus();
    // From row 0 the key reaches row 1, the middle user. Had the current index stayed at the old
    // row 2, the key would not land there.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(selectedUsers(), QStringList{Q("Петров"_w)});

    // Two rows stay two; a user whose protocol is gone leaves the choice.
    selection->select(panel->Model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // select() added the row without moving the current index, which is still on the user whose
    // file goes now. So one selected user remains while the current index becomes invalid.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("petrov.wlg"))));
    panel->Refresh();
    EXPECT_EQ(selectedUsers(), QStringList{Q("Иванов"_w)});
    EXPECT_FALSE(selection->currentIndex().isValid());
}

TEST_F(PanelTest, AnEmptyListSaysWhyInWords) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString fixture = QString::fromUtf8(test::FixtureFolder().c_str());
    auto panel = MakePanel();
    QLabel* note = panel->EmptyListNote();
    ASSERT_NE(note, nullptr);
    // The panel is not shown in this test, so isVisible() would be false for the note in any case;
    // isHidden() tells whether the note itself was hidden.
    EXPECT_TRUE(note->isHidden());  // the fixture folder has rows
    // One panel goes through the cases in order. The last returns to a folder with protocols and
    // so proves that a note once shown goes away again.
    const struct {
        const char* name;
        QString folder;
        QString says;  // empty: no note
    } cases[] = {
        {"a folder that is not there", missing, Q("Папка с протоколами недоступна:"_w)},
        {"a folder without protocols", dir.path(),
         Q("В папке с протоколами нет ни одного протокола (*.wlg):"_w)},
        {"protocols again", fixture, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentSettings().ProtoFolder = c.folder.toStdString();
        panel->Refresh();
        EXPECT_EQ(note->isHidden(), c.says.isEmpty());
        if (c.says.isEmpty()) continue;
        EXPECT_EQ(panel->Model()->rowCount(), 0);
        EXPECT_TRUE(note->text().startsWith(c.says)) << note->text().toStdString();
        // The note names the folder in the platform's own notation, so the path is converted
        // before the search.
        EXPECT_TRUE(note->text().contains(QDir::toNativeSeparators(c.folder))) << note->text().toStdString();
    }
}

TEST_F(PanelTest, HeaderClicksSortAndMoveTheMark) {
    auto panel = MakePanel();
    panel->List()->horizontalHeader()->resizeSection(4, 77);  // a width of the user's own
    auto users = [&] {
        QStringList names;
        for (int row = 0; row < panel->Model()->rowCount(); ++row) names << Row(*panel, row)[0];
        return names;
    };
    const QString ivanov = Q("Иванов"_w), petrov = Q("Петров"_w), sidorova = Q("Сидорова"_w);

    // A column that was not sorted before starts ascending. The work starts are empty, 08:00 and
    // 09:00, which gives this order; the second click on the same column reverses it.
    panel->OnHeaderClicked(1);  // ascending by work start: the empty cell first
    EXPECT_EQ(users(), (QStringList{petrov, sidorova, ivanov}));
    EXPECT_EQ(Headings(*panel)[0], Q("Пользователь"_w));
    EXPECT_EQ(Headings(*panel)[1], Q("Начало работы +"_w));

    panel->OnHeaderClicked(1);  // descending: the empty cell last
    EXPECT_EQ(users(), (QStringList{ivanov, sidorova, petrov}));
    EXPECT_EQ(Headings(*panel)[1], Q("Начало работы -"_w));

    // Through the header itself, as a mouse click sends it.
    emit panel->List()->horizontalHeader()->sectionClicked(0);
    // Coming back to column 0 starts ascending again, although the column left behind was
    // descending, and the mark moves with it.
    EXPECT_EQ(users(), (QStringList{ivanov, petrov, sidorova}));
    EXPECT_EQ(Headings(*panel)[0], Q("Пользователь +"_w));
    EXPECT_EQ(Headings(*panel)[1], Q("Начало работы"_w));

    // The sort survives a refresh, and so do the column widths.
    panel->Refresh();
    EXPECT_EQ(users(), (QStringList{ivanov, petrov, sidorova}));
    EXPECT_EQ(panel->List()->horizontalHeader()->sectionSize(4), 77);
    EXPECT_EQ(BusyCount(), 0);
}

TEST_F(PanelTest, TimerRefreshesAPeriodAfterTheEndOfTheLastRefresh) {
    auto panel = MakePanel();  // refreshed at 10:03 (start)
    // Two minutes after the start refresh, with a period of five: the tick must leave the refresh
    // time alone.
    clock.Set(Local(2024, 3, 5, 10, 5));
    panel->OnTimerTick();
    EXPECT_EQ(panel->LastRefreshTime(), Local(2024, 3, 5, 10, 3));
    // A manual refresh at 10:05:30 moves the next one to 10:10:30.
    clock.Set(Local(2024, 3, 5, 10, 5, 30));
    panel->RefreshButton()->click();
    // The button is checkable, so a click would leave it down; it has to be up again once the
    // refresh is over.
    EXPECT_FALSE(panel->RefreshButton()->isChecked());
    // Five minutes after the start refresh but only 2:30 after the manual one. A period still
    // counted from the start would fire here.
    clock.Set(Local(2024, 3, 5, 10, 8));
    panel->OnTimerTick();
    // One second short of the period, 4:59 after 10:05:30. The caption is updated all the same, as
    // the title check below shows.
    clock.Set(Local(2024, 3, 5, 10, 10, 29));
    panel->OnTimerTick();
    EXPECT_EQ(panel->LastRefreshTime(), Local(2024, 3, 5, 10, 5, 30));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Zelkor - Ostrel  10:10 05/03/2024"));

    // Busy: no refresh however late; the clock in the caption still runs.
    BusyCount() = 1;
    // 5:30 after the last refresh, so one is due and only the busy count holds it back.
    clock.Set(Local(2024, 3, 5, 10, 11));
    panel->OnTimerTick();
    EXPECT_EQ(panel->LastRefreshTime(), Local(2024, 3, 5, 10, 5, 30));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Zelkor - Ostrel  10:11 05/03/2024"));
    BusyCount() = 0;
    // The clock has not moved since the refused tick: the overdue refresh is made up on the first
    // tick after the count is back at zero.
    panel->OnTimerTick();
    EXPECT_EQ(panel->LastRefreshTime(), Local(2024, 3, 5, 10, 11));

    // Period 0: no automatic refresh at all.
    CurrentSettings().UpdateTimeout = 0;
    // Almost seven hours after the last refresh, far beyond any period used above.
    clock.Set(Local(2024, 3, 5, 18, 0));
    panel->OnTimerTick();
    EXPECT_EQ(panel->LastRefreshTime(), Local(2024, 3, 5, 10, 11));
}

TEST_F(PanelTest, ManualRefreshAt1003WithPeriod5NextRefreshesAt1008) {
    auto panel = MakePanel();
    clock.Set(Local(2024, 3, 5, 10, 3));
    panel->RefreshButton()->click();
    // The ticks come at 10:04:59 up to 10:07:59, the last of them 4:59 after the refresh. At
    // 10:08:00 exactly five minutes have passed and the refresh runs, so the limit itself counts
    // as due.
    for (const int minute : {4, 5, 6, 7}) {
        clock.Set(Local(2024, 3, 5, 10, minute, 59));
        panel->OnTimerTick();
    }
    EXPECT_EQ(panel->LastRefreshTime(), Local(2024, 3, 5, 10, 3));
    clock.Set(Local(2024, 3, 5, 10, 8));
    panel->OnTimerTick();
    EXPECT_EQ(panel->LastRefreshTime(), Local(2024, 3, 5, 10, 8));
}

TEST_F(PanelTest, EnterAndEscapeDoNothingTheCloseButtonEnds) {
    auto panel = MakePanel();
    panel->show();
    // In a QDialog, Enter normally clicks a focused push button and Escape rejects the dialog.
    // With the focus here, an Enter that got through would show up in prompts.opened.
    panel->WebButton()->setFocus();
    // Each key goes to the window, a button and the list in turn, since each widget handles keys
    // on its own before the dialog sees them.
    for (const int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(panel.get(), static_cast<Qt::Key>(key));
        QTest::keyClick(panel->WebButton(), static_cast<Qt::Key>(key));
        QTest::keyClick(panel->List(), static_cast<Qt::Key>(key));
    }
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(prompts.opened.empty());
    EXPECT_TRUE(panel->TimerRunning());

    panel->CloseButton()->click();
    EXPECT_FALSE(panel->isVisible());
    // Closing also stops the timer, so no tick can refresh a panel that has been closed.
    EXPECT_FALSE(panel->TimerRunning());
    EXPECT_EQ(panel->result(), QDialog::Rejected);
}

TEST_F(PanelTest, TheLabelsLetThePressThroughSoTheTitleStripDragsTheWindow) {
    auto panel = MakePanel();
    panel->move(50, 50);
    panel->show();
    const QPoint origin = panel->pos();
    // Sent to the window as the window system would, so that the widget under
    // the mouse is looked up.
    QWindow* window = panel->windowHandle();
    // The native window exists only once the panel has been shown; before that windowHandle() may
    // be null.
    ASSERT_NE(window, nullptr);
    const QPoint onStrip = panel->TitleStrip()->geometry().center();
    QTest::mousePress(window, Qt::LeftButton, {}, onStrip);
    QTest::mouseMove(window, onStrip + QPoint(25, 10));
    // The window has followed the mouse, so the mouse is over the same point of it again.
    QTest::mouseRelease(window, Qt::LeftButton, {}, onStrip);
    EXPECT_EQ(panel->pos(), origin + QPoint(25, 10));
}

TEST_F(PanelTest, ClickOnOneRowOpensTheViewerThenRefreshes) {
    auto panel = MakePanel();
    panel->show();
    std::vector<std::string> viewed;
    int busyDuringView = 0;
    // Stands in for the viewer. The busy count is read inside the call because it is back at zero
    // by the time the click has been handled.
    panel->SetViewerOpener([&](UserEntry& entry) {
        viewed.push_back(entry.userName);
        busyDuringView = BusyCount();
    });
    QTableView* list = panel->List();
    const QRect petrovRow = list->visualRect(panel->Model()->index(1, 2));
    // One minute on from the start, so that the refresh after the view can be told from the one
    // that filled the list.
    clock.Set(Local(2024, 3, 5, 10, 4));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, petrovRow.center());
    // Handles what the click left in the event queue before the results are read.
    QCoreApplication::processEvents();
    ASSERT_EQ(viewed.size(), 1u);
    EXPECT_EQ(viewed[0], std::string("Петров"_w));
    EXPECT_EQ(busyDuringView, 1);
    EXPECT_EQ(BusyCount(), 0);
    EXPECT_EQ(panel->LastRefreshTime(), Local(2024, 3, 5, 10, 4));

    // Two rows selected: nothing opens.
    list->selectionModel()->select(panel->Model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->selectionModel()->select(panel->Model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Called directly, because a plain mouse click in an extended selection would first reduce it
    // to the clicked row.
    panel->OnListClicked();
    EXPECT_EQ(viewed.size(), 1u);
}

TEST_F(PanelTest, KeysOpenTheSelectedProtocolAndTheMenu) {
    auto panel = MakePanel();
    panel->show();
    // Waits for the window to be on screen before keys are sent, since shortcuts depend on an
    // active window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    std::vector<std::string> viewed;
    panel->SetViewerOpener([&](UserEntry& entry) { viewed.push_back(entry.userName); });
    QTableView* list = panel->List();
    // The keys act on the selected row, so the list gets both the focus and a selection before the
    // first of them.
    list->setFocus();
    list->selectRow(1);

    // Enter stays ignored; F3 and Ctrl+O open the row.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(viewed.empty());
    QTest::keyClick(list, Qt::Key_F3);
    EXPECT_EQ(viewed.size(), 1u);
    // The refresh after the view keeps the row, so the keys open it again.
    QTest::keyClick(list, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(viewed, (std::vector<std::string>{std::string("Петров"_w), std::string("Петров"_w)}));

    // F10 anywhere, Space on the focused button.
    EXPECT_EQ(MenuItemsShownBy([&] { QTest::keyClick(list, Qt::Key_F10); }), 6);
    EXPECT_FALSE(panel->MenuButton()->isChecked());
    panel->MenuButton()->setFocus();
    EXPECT_EQ(MenuItemsShownBy([&] { QTest::keyClick(panel->MenuButton(), Qt::Key_Space); }), 6);
    EXPECT_FALSE(panel->MenuButton()->isChecked());
}

TEST_F(PanelTest, ScreenReaderActionOfTheMenuButtonDropsTheMenu) {
    auto panel = MakePanel();
    panel->show();
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(panel->MenuButton());
    ASSERT_NE(button, nullptr);
    QAccessibleActionInterface* actions = button->actionInterface();
    ASSERT_NE(actions, nullptr);
    // front() below needs at least one name; on an empty list it would be undefined.
    ASSERT_FALSE(actions->actionNames().isEmpty());
    // Whatever the reader calls it (toggle for a checkable button), the menu comes.
    const QString action = actions->actionNames().front();
    // doAction() reaches the button through the accessibility interface, without a mouse or key
    // event from the test, and has to lead to the same menu.
    EXPECT_EQ(MenuItemsShownBy([&] { actions->doAction(action); }), 6);
    EXPECT_FALSE(panel->MenuButton()->isChecked());
}

TEST_F(PanelTest, WindowSizeFromTheSettingsStaysOnTheScreen) {
    auto panel = MakePanel();
    panel->show();
    const QRect area = panel->screen()->availableGeometry();
    // Puts the window half beyond the right and bottom edges, so that growing it in place would
    // leave even more of it outside.
    panel->move(area.right() - panel->width() / 2, area.bottom() - panel->height() / 2);
    settingsDialog.answer = [](SettingsDialogData& data) {
        data.width = 1200;
        data.height = 700;
        return true;
    };
    panel->OnCommand(kCmdSettings);
    ASSERT_EQ(panel->size(), QSize(1200, 700));
    // On a screen narrower than the window, say 800 against 1200, the frame cannot fit. Then only
    // the checks of the left and top edges below have to hold.
    EXPECT_TRUE(area.contains(panel->frameGeometry()) || panel->frameGeometry().width() > area.width())
        << panel->frameGeometry().x() << "," << panel->frameGeometry().y() << " in " << area.width() << "x"
        << area.height();
    EXPECT_GE(panel->frameGeometry().left(), area.left());
    EXPECT_GE(panel->frameGeometry().top(), area.top());
}

TEST_F(PanelTest, LayoutFollowsTheWindowSize) {
    // The widths stand in the ratio 20:15:30:15:20 and add up to 689, which leaves 11 of the 700
    // pixels to no column.
    const auto widths700 = CKAVUSDlg::ColumnWidths(700);
    EXPECT_EQ(std::vector<int>(widths700.begin(), widths700.end()),
              (std::vector<int>{138, 103, 207, 103, 138}));

    // The margins of the list as designed stay when the window grows.
    auto designed = MakePanel();
    // Measured on a panel of the designed size before the settings change; the larger panel below
    // is compared with these margins.
    const QRect designedList = designed->List()->geometry();
    const int margin = designedList.x();
    // The distance from the list's lower edge to the window's. The top needs no such sum, because
    // the list's y is the same in both windows.
    const int bottomMargin = designed->height() - (designedList.y() + designedList.height());
    EXPECT_GT(margin, 0);
    EXPECT_GT(bottomMargin, 0);

    CurrentSettings().DlgWidth = 1000;
    CurrentSettings().DlgHeight = 600;
    auto panel = MakePanel();
    ASSERT_EQ(panel->size(), QSize(1000, 600));
    const int h = panel->TitleStrip()->height();
    // Everything in the caption follows from the strip's height. With h = 16, s is 21: the close
    // button covers x 979..996, the minimise button 958..975, and the strip runs from x 10 for 927
    // pixels, clear of both.
    const int s = h + 5;
    EXPECT_EQ(panel->HeaderHeight(), s);
    EXPECT_EQ(panel->CloseButton()->geometry(), QRect(1000 - s, 2, s - 3, s - 3));
    EXPECT_EQ(panel->MinimizeButton()->geometry(), QRect(1000 - 2 * s, 2, s - 3, s - 3));
    EXPECT_EQ(panel->TitleStrip()->geometry(), QRect(s / 2, 2, 1000 - 3 * s - s / 2, h));
    const QRect list = panel->List()->geometry();
    EXPECT_EQ(list,
              QRect(margin, designedList.y(), 1000 - 2 * margin, 600 - bottomMargin - designedList.y()));
    // right() is the last pixel inside, hence the 1 to reach the edge.
    EXPECT_EQ(panel->WebButton()->geometry().right() + 1, 1000 - margin);
    EXPECT_EQ(panel->MenuButton()->geometry(), designed->MenuButton()->geometry());
    // The columns divide the width of the list, not that of the window, which is wider by both
    // margins.
    const auto widths = CKAVUSDlg::ColumnWidths(list.width());
    for (int column = 0; column < kPanelColumnCount; ++column)
        EXPECT_EQ(panel->List()->horizontalHeader()->sectionSize(column), widths[column]);

    // Never below the template, never above 1280 x 1024.
    for (const QSize asked : {QSize(100, 100), QSize(2000, 1025), QSize(-1, -1)}) {
        CurrentSettings().DlgWidth = asked.width();
        CurrentSettings().DlgHeight = asked.height();
        auto corrected = MakePanel();
        // A size outside the limits falls back to the designed one rather than to the nearest
        // limit, and the corrected width is written back to the settings.
        EXPECT_EQ(corrected->size(), corrected->DesignedSize());
        EXPECT_EQ(CurrentSettings().DlgWidth, corrected->DesignedSize().width());
    }
}

TEST_F(PanelTest, SettingsCommandResizesAtOnceWhenTheSizeChanged) {
    auto panel = MakePanel();
    const QSize designed = panel->DesignedSize();
    // The answer edits the data it is handed and returns true for OK. The height is left as it
    // came, so only the width may change.
    settingsDialog.answer = [](SettingsDialogData& data) {
        data.refreshChecked = true;
        data.width = 1100;
        return true;
    };
    panel->OnCommand(kCmdSettings);
    EXPECT_EQ(settingsDialog.runs, 1);
    EXPECT_EQ(panel->size(), QSize(1100, designed.height()));
    EXPECT_EQ(store.ints["DlgWidth"], 1100);

    // Too wide: corrected to the template and saved so.
    settingsDialog.answer = [](SettingsDialogData& data) {
        data.width = 5000;
        return true;
    };
    panel->OnCommand(kCmdSettings);
    EXPECT_EQ(panel->size(), designed);
    // The store must hold the corrected width, not the 5000 that was entered.
    EXPECT_EQ(store.ints["DlgWidth"], designed.width());
    EXPECT_EQ(panel->LastRefreshTime(), clock.Now());  // no refresh of its own
}

TEST_F(PanelTest, SettingsThatCannotBeSavedAreToldOnceAndStillApply) {
    auto panel = MakePanel();
    // Switched on after the panel is made, so the message counted below comes from the command's
    // save.
    store.writesFail = true;
    settingsDialog.answer = [](SettingsDialogData& data) {
        data.width = 1100;
        return true;
    };
    panel->OnCommand(kCmdSettings);
    EXPECT_EQ(panel->width(), 1100);  // in force for this run all the same
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, std::string("Не удалось сохранить настройки"_w));
    EXPECT_EQ(prompts.messages[0].icon, MessageIcon::Error);

    // Cancelled: nothing was to be saved, nothing is told.
    settingsDialog.answer = [](SettingsDialogData&) { return false; };
    // Writes still fail at this point, so any attempt to save would add a second message.
    panel->OnCommand(kCmdSettings);
    EXPECT_EQ(prompts.messages.size(), 1u);
}

TEST_F(PanelTest, CommandsAndButtonsOpenWhatTheyShould) {
    auto panel = MakePanel();
    std::vector<int> reports;
    int abouts = 0;
    // The report and About handlers only record, so the commands below can run without opening a
    // window.
    panel->SetReportRunner([&](int command) { reports.push_back(command); });
    panel->SetAboutShower([&] { ++abouts; });

    // Made without a parent, so the unique_ptr owns it. The action pointers taken from it, those
    // of the help submenu included, are used only while it lives.
    std::unique_ptr<QMenu> menu(panel->CreateCommandMenu(nullptr));
    EXPECT_EQ(menu->title(), Q("Правка"_w));
    const QList<QAction*> actions = menu->actions();
    // An assertion that stops the test, because the lines below index the list up to 5.
    ASSERT_EQ(actions.size(), 6);
    // The texts as shown; '&' marks each item's accelerator, unique in its menu.
    EXPECT_EQ(actions[0]->text(), Q("&Настройка"_w));
    EXPECT_EQ(actions[1]->text(), Q("&Консолидированный отчет"_w));
    EXPECT_EQ(actions[2]->text(), Q("&Статистика использования времени"_w));
    ASSERT_NE(actions[3]->menu(), nullptr);
    EXPECT_EQ(actions[3]->text(), Q("По&мощь"_w));
    const QList<QAction*> help = actions[3]->menu()->actions();
    ASSERT_EQ(help.size(), 2);
    EXPECT_EQ(help[0]->text(), Q("&Справка"_w));
    EXPECT_EQ(help[1]->text(), Q("&О программе"_w));
    // The additions, after the original items.
    EXPECT_EQ(actions[4]->text(), Q("&Хронология дня"_w));
    EXPECT_EQ(actions[4]->data().toInt(), kCmdDayTimeline);
    EXPECT_EQ(actions[5]->text(), Q("О&ткрыть протокол"_w));
    EXPECT_EQ(actions[5]->shortcuts(), CKAVUSDlg::OpenProtocolKeys());
    // Each menu gets a key set of its own, since accelerators compete only within one menu: С
    // marks an item in both, the statistics report and the help page, and that is allowed.
    for (const QList<QAction*>& items : {actions, help}) {
        QSet<QChar> keys;
        for (QAction* item : items) {
            const qsizetype amp = item->text().indexOf(QLatin1Char('&'));
            ASSERT_GE(amp, 0) << item->text().toStdString();
            // Compared in lower case, so that a capital and a small letter count as the same key.
            EXPECT_FALSE(keys.contains(item->text().at(amp + 1).toLower())) << item->text().toStdString();
            keys.insert(item->text().at(amp + 1).toLower());
        }
    }

    // The command number travels in the action's data; the test hands it to OnCommand() itself,
    // without triggering the action.
    for (QAction* action : {actions[1], actions[2], help[0], help[1]})
        panel->OnCommand(action->data().toInt());
    EXPECT_EQ(reports, (std::vector<int>{32771, 32773}));
    EXPECT_EQ(abouts, 1);
    ASSERT_EQ(prompts.opened.size(), 1u);
    const std::string& helpFile = prompts.opened[0];
#ifdef _WIN32
    // 18 is the length of the expected tail, backslash included. The help file takes its name from
    // the running program, here the test.
    if (CKAVUSDlg::ShowsHelpFile(ProgramFilePath()))
        EXPECT_EQ(helpFile.substr(helpFile.size() - 18), "\\test_ui_panel.chm");
    else  // under Wine, beside the guide's pages
        EXPECT_EQ(helpFile, CKAVUSDlg::HelpGuidePathFor(ProgramFilePath()));
#else
    EXPECT_EQ(helpFile, CKAVUSDlg::HelpGuidePathFor(ProgramFilePath()));
    EXPECT_NE(helpFile.find("/help/"), std::string::npos);
#endif

    panel->WebButton()->click();
    EXPECT_EQ(prompts.opened.back(), "https://www.zelkor.example/");

    // The menu button pops the menu and comes back up when it closes.
    EXPECT_EQ(MenuItemsShownBy([&] { panel->MenuButton()->click(); }), actions.size());
    // The helper returns only after the menu has closed, so this sees the button's state after the
    // whole round.
    EXPECT_FALSE(panel->MenuButton()->isChecked());
    EXPECT_EQ(settingsDialog.runs, 0);

    // No system menu on a window without a title bar: the About item is
    // offered by the title band's context menu.
    QString item;
    // Set before the event is sent, because the context menu blocks in a loop of its own. The
    // timer fires inside that loop, reads the first item and presses Return on it; with no popup,
    // item stays empty and the check below fails.
    QTimer::singleShot(0, [&item] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (popup == nullptr) return;
        item = popup->actions().value(0)->text();
        popup->setActiveAction(popup->actions().value(0));
        QTest::keyClick(popup, Qt::Key_Return);
    });
    // Half the header's height lies inside the title band.
    const QPoint onBand(40, panel->HeaderHeight() / 2);
    QContextMenuEvent request(QContextMenuEvent::Mouse, onBand, panel->mapToGlobal(onBand));
    // Sent straight to the panel, so the test does not depend on how a platform turns a right
    // click into a context menu request.
    QApplication::sendEvent(panel.get(), &request);
    EXPECT_EQ(item, QStringLiteral("&About KAVUS..."));
    // One from the help submenu's command earlier and one from this menu: both lead to the same
    // handler.
    EXPECT_EQ(abouts, 2);
}

TEST_F(PanelTest, HelpFileIsTheProgramWithExtensionChm) {
    // Only the last extension of the file name is replaced, so kavus.x.y gives kavus.x.chm. A name
    // without one gets .chm added, even when a folder such as .local or v1.2 has a dot.
    const struct {
        const char* program;
        const char* help;
    } cases[] = {
        {"/opt/kavus/bin/kavus", "/opt/kavus/bin/kavus.chm"},
        {"/home/u/.local/bin/kavus", "/home/u/.local/bin/kavus.chm"},
        {"/opt/kavus/kavus.bin", "/opt/kavus/kavus.chm"},
        {"/opt/v1.2/kavus.x.y", "/opt/v1.2/kavus.x.chm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(CKAVUSDlg::HelpFilePathFor(c.program), c.help);
    }
}

TEST_F(PanelTest, CaptionClockIsLocalTimeAlsoInSummer) {
    const char* saved = std::getenv("TZ");
    // Copied, because the setenv() below may invalidate the pointer that getenv() returned.
    const std::string savedZone = saved != nullptr ? saved : "";
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library take over the new TZ for the conversions that follow.
    tzset();
    // 1 July 2024 08:05 UTC is 10:05 summer time in Berlin; 1 January 09:05 UTC is 10:05 winter time.
    EXPECT_EQ(CKAVUSDlg::CaptionText(1719821100), "Zelkor - Ostrel  10:05 01/07/2024");
    // Berlin is two hours ahead of UTC in July and one in January, so a fixed offset would get one
    // of the two captions wrong.
    EXPECT_EQ(CKAVUSDlg::CaptionText(1704099900), "Zelkor - Ostrel  10:05 01/01/2024");
    setenv("TZ", savedZone.c_str(), 1);
    tzset();
}

TEST_F(PanelTest, ControlsCarryTheirTextsToolTipsAndNames) {
    auto panel = MakePanel();
    // An empty tip means that the control must have none. The title strip's name is taken from the
    // window title, and so it carries the clock as well.
    const struct {
        QWidget* widget;
        QString name;
        QString tip;
    } controls[] = {
        {panel->RefreshButton(), Q("Обновить"_w), Q("Обновить данные"_w)},
        {panel->MenuButton(), Q("Настройки"_w), Q("Меню"_w)},
        {panel->WebButton(), QStringLiteral("Zelkor"), Q("Открыть Web-сайт"_w)},
        {panel->CloseButton(), Q("Выход"_w), Q("Выход"_w)},
        {panel->MinimizeButton(), Q("Свернуть в трэй"_w), Q("Свернуть в трэй"_w)},
        {panel->List(), Q("Пользователи"_w), QString()},
        {panel->TitleStrip(), panel->windowTitle(), QString()},
        {panel->LastRefreshLabel(), Q("Время последнего обновления: 10:03"_w), QString()},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(c.widget->accessibleName(), c.name);
        EXPECT_EQ(c.widget->toolTip(), c.tip);
    }
    // Both buttons stay down while their refresh or menu runs, which the tests above see end with
    // isChecked() false.
    EXPECT_TRUE(panel->RefreshButton()->isCheckable());
    EXPECT_TRUE(panel->MenuButton()->isCheckable());
    EXPECT_TRUE(panel->CloseButton()->IsClose());
    EXPECT_FALSE(panel->MinimizeButton()->IsClose());
    EXPECT_EQ(panel->List()->selectionBehavior(), QAbstractItemView::SelectRows);
    // Several rows can be selected, which is why opening a protocol has to check for a single one.
    EXPECT_EQ(panel->List()->selectionMode(), QAbstractItemView::ExtendedSelection);
}

}  // namespace
}  // namespace kavus
