/*
 * Works the two report parameter dialogs the way a user would, and tests their date picker on its
 * own. A dialog test fills the list members, queues an action with WhenModal and calls exec(),
 * which blocks until that action has pressed a button or closed the window; the result and the
 * public members are checked afterwards. Widgets are found by object name, so renaming one in a
 * dialog breaks the lookups here. Where default periods are checked, a fixed clock supplies the
 * present time.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "common/LocalTimes.h"
#include "common/ModalDriver.h"
#include "common/TimeZone.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "reports/qt/NameCombo.h"
#include "reports/qt/ProtoRptDlg.h"
#include "reports/qt/ReportDatePicker.h"
#include "reports/qt/TypeRptDlg.h"
#include "ui/DialogUnits.h"
#include "ui/QtPrompts.h"

namespace kavus {
namespace {

using test::Local;
using test::WhenModal;

// 5 March 2024 14:22:17 Moscow time.
const TimeValue kNow = 1709637737;

// Returns void because a gtest ASSERT can be used only in a void function; a failed one leaves
// this helper, not the action that called it.
void Click(QDialog& dlg, const char* name) {
    auto* button = dlg.findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

// Row texts from top to bottom, so one comparison covers the number, the order and the wording of
// the rows.
QStringList Items(const QComboBox& combo) {
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    return items;
}

TEST(TypeRptDlg, StartsWithTheLastSevenDaysAndAllUsersAndCreatesUnchanged) {
    // The period is set when the dialog is constructed, so the fixed clock has to be in force
    // before dlg is declared. 604800 is 7 * 86400 seconds, which takes 5 March 14:22:17 back to 27
    // February 14:22:17, as February 2024 has 29 days.
    FixedClock clock(kNow);
    ScopedClock scoped(clock);
    CTypeRptDlg dlg;
    EXPECT_EQ(dlg.startTime, kNow - 604800);
    EXPECT_EQ(dlg.endTime, kNow);
    EXPECT_EQ(dlg.windowTitle(), FromCp1251("Статистика использования времени"_w));
    EXPECT_EQ(dlg.size(), DluSize(280, 71));
    dlg.users = {"Alpha", std::string("Иванов"_w)};

    WhenModal<CTypeRptDlg>([](CTypeRptDlg& d) {
        auto* start = d.findChild<CReportDatePicker*>(QStringLiteral("picker1018"));
        auto* end = d.findChild<CReportDatePicker*>(QStringLiteral("picker1020"));
        auto* users = d.findChild<QComboBox*>(QStringLiteral("combo1010"));
        ASSERT_TRUE(start && end && users);
        EXPECT_EQ(start->date(), QDate(2024, 2, 27));
        EXPECT_EQ(end->date(), QDate(2024, 3, 5));
        EXPECT_EQ(start->displayFormat(), QStringLiteral("dd.MM.yyyy"));
        EXPECT_TRUE(start->calendarPopup());
        EXPECT_FALSE(users->isEditable());
        // The row for all users comes first and the names follow in the order given: users[0] is
        // row 1 and users[1] is row 2.
        EXPECT_EQ(Items(*users),
                  (QStringList{FromCp1251("<все>"_w), QStringLiteral("Alpha"), FromCp1251("Иванов"_w)}));
        EXPECT_EQ(users->currentIndex(), 0);
        // Enter presses the default button "Создать".
        QTest::keyClick(&d, Qt::Key_Return);
    });
    ASSERT_EQ(dlg.exec(), QDialog::Accepted);
    // Handed back as they were, time of day included.
    EXPECT_EQ(dlg.startTime, kNow - 604800);
    EXPECT_EQ(dlg.endTime, kNow);
    EXPECT_EQ(dlg.userFilter, "");
}

TEST(TypeRptDlg, TheChoiceIsTakenByPositionAndKeepsItsBytes) {
    // 0x98 has no character: a name holding it would not survive a trip
    // through the text shown.
    const std::string odd = std::string("Пётр"_w) + "\x98";
    // The first name reads the same as the row for all users. Row 1 must therefore give the filter
    // "<все>" and row 0 the empty one, which a lookup by the text shown could not tell apart. Row
    // i stands for names[i - 1], so row 3 gives odd.
    const std::vector<std::string> names = {std::string("<все>"_w), "alpha", odd};
    const struct {
        const char* name;
        std::vector<int> picks;  // the indexes chosen one after the other
        std::string filter;
    } cases[] = {
        {"all users", {0}, ""},
        {"first name", {1}, std::string("<все>"_w)},
        {"name with an unassigned byte", {3}, odd},
        {"a name, then all again", {2, 0}, ""},
        {"one name, then another", {2, 3}, odd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTypeRptDlg dlg;
        dlg.users = names;
        const std::vector<int> picks = c.picks;
        WhenModal<CTypeRptDlg>([picks](CTypeRptDlg& d) {
            auto* users = d.findChild<QComboBox*>(QStringLiteral("combo1010"));
            // Only the row that is current at the click counts: {2, 0} passes over "alpha" and
            // ends with an empty filter.
            for (int i : picks) users->setCurrentIndex(i);
            Click(d, "button1");
        });
        ASSERT_EQ(dlg.exec(), QDialog::Accepted);
        EXPECT_EQ(dlg.userFilter, c.filter);
    }
}

TEST(TypeRptDlg, EmptyListOffersOnlyAll) {
    CTypeRptDlg dlg;
    WhenModal<CTypeRptDlg>([](CTypeRptDlg& d) {
        auto* users = d.findChild<QComboBox*>(QStringLiteral("combo1010"));
        EXPECT_EQ(Items(*users), QStringList{FromCp1251("<все>"_w)});
        Click(d, "button1");
    });
    ASSERT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.userFilter, "");
}

// Leaving without "Создать" must keep the members at their starting values although the widgets
// already show others, so the dialogs may copy widgets into members only on acceptance.
TEST(ParameterDialogs, EveryWayOutButCreateCancelsAndLeavesTheMembers) {
    FixedClock clock(kNow);
    ScopedClock scoped(clock);
    const struct {
        const char* name;
        std::function<void(QDialog&)> close;
    } ways[] = {
        {"Отмена", [](QDialog& d) { Click(d, "button2"); }},
        {"Esc", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](QDialog& d) { d.close(); }},
    };
    // Changes everything the dialog offers before leaving it.
    const auto meddle = [](QDialog& d) {
        for (auto* picker : d.findChildren<CReportDatePicker*>()) picker->setDate(QDate(2020, 1, 1));
        // Row 1 exists in the name lists because each list below is given one name; without it
        // there would be nothing but the row for all to pick.
        for (auto* combo : d.findChildren<QComboBox*>()) combo->setCurrentIndex(1);
        for (auto* check : d.findChildren<QCheckBox*>()) check->setChecked(false);
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        {
            CTypeRptDlg dlg;
            dlg.users = {"u"};
            // Capturing by reference works because the action runs inside the exec() below, while
            // way and meddle still exist.
            WhenModal<CTypeRptDlg>([&](CTypeRptDlg& d) {
                meddle(d);
                way.close(d);
            });
            EXPECT_EQ(dlg.exec(), QDialog::Rejected);
            EXPECT_EQ(dlg.startTime, kNow - 604800);
            EXPECT_EQ(dlg.endTime, kNow);
            EXPECT_EQ(dlg.userFilter, "");
        }
        {
            CProtoRptDlg dlg;
            dlg.projects = {"p"};
            dlg.tasks = {"t"};
            dlg.users = {"u"};
            WhenModal<CProtoRptDlg>([&](CProtoRptDlg& d) {
                meddle(d);
                way.close(d);
            });
            EXPECT_EQ(dlg.exec(), QDialog::Rejected);
            EXPECT_EQ(dlg.startTime, kNow - 604800);
            EXPECT_EQ(dlg.endTime, kNow);
            // The joined string is empty only if all three filters are.
            EXPECT_EQ(dlg.projectFilter + dlg.taskFilter + dlg.userFilter, "");
            EXPECT_TRUE(dlg.byDate && dlg.byUser && dlg.byProject && dlg.byTask);
        }
    }
}

TEST(ProtoRptDlg, StartsAllTickedAndHandsBackFiltersAndFlags) {
    FixedClock clock(kNow);
    ScopedClock scoped(clock);
    CProtoRptDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), FromCp1251("Консолидированный отчет"_w));
    EXPECT_EQ(dlg.size(), DluSize(280, 118));
    dlg.projects = {"Alpha", "Beta"};
    dlg.tasks = {"Design"};
    dlg.users = {"User1", "User2"};
    WhenModal<CProtoRptDlg>([](CProtoRptDlg& d) {
        const std::pair<const char*, QString> checks[] = {
            {"check1003", FromCp1251("Дата"_w)},
            {"check1004", FromCp1251("Пользователь"_w)},
            {"check1005", FromCp1251("Проект"_w)},
            {"check1006", FromCp1251("Задача"_w)},
        };
        for (const auto& [name, text] : checks) {
            auto* check = d.findChild<QCheckBox*>(QString::fromLatin1(name));
            ASSERT_NE(check, nullptr) << name;
            EXPECT_TRUE(check->isChecked()) << name;
            EXPECT_EQ(check->text(), text);
        }
        auto* projects = d.findChild<QComboBox*>(QStringLiteral("combo1008"));
        auto* tasks = d.findChild<QComboBox*>(QStringLiteral("combo1009"));
        auto* users = d.findChild<QComboBox*>(QStringLiteral("combo1010"));
        ASSERT_TRUE(projects && tasks && users);
        EXPECT_EQ(Items(*tasks), (QStringList{FromCp1251("<все>"_w), QStringLiteral("Design")}));
        for (auto* combo : {projects, tasks, users}) EXPECT_EQ(combo->currentIndex(), 0);
        // Row 2 is projects[1], "Beta", and row 1 below is users[0], "User1"; tasks stays on row 0
        // and so hands back an empty filter. Unticking check1003 and check1006 has to clear byDate
        // and byTask and leave the other two flags set.
        projects->setCurrentIndex(2);
        users->setCurrentIndex(1);
        d.findChild<QCheckBox*>(QStringLiteral("check1003"))->setChecked(false);
        d.findChild<QCheckBox*>(QStringLiteral("check1006"))->setChecked(false);
        Click(d, "button1");
    });
    ASSERT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.projectFilter, "Beta");
    EXPECT_EQ(dlg.taskFilter, "");
    EXPECT_EQ(dlg.userFilter, "User1");
    EXPECT_FALSE(dlg.byDate);
    EXPECT_TRUE(dlg.byUser);
    EXPECT_TRUE(dlg.byProject);
    EXPECT_FALSE(dlg.byTask);
    EXPECT_EQ(dlg.startTime, kNow - 604800);
}

TEST(ProtoRptDlg, AllFieldsClearedAndEmptyListsAreAccepted) {
    CProtoRptDlg dlg;
    WhenModal<CProtoRptDlg>([](CProtoRptDlg& d) {
        // Only the name lists shrink to their single row for all. The preset list in the same
        // dialog keeps its rows, so the search is for CNameCombo and not for QComboBox.
        for (auto* combo : d.findChildren<CNameCombo*>()) EXPECT_EQ(combo->count(), 1);
        for (auto* check : d.findChildren<QCheckBox*>()) check->setChecked(false);
        Click(d, "button1");
    });
    ASSERT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_FALSE(dlg.byDate || dlg.byUser || dlg.byProject || dlg.byTask);
    EXPECT_EQ(dlg.projectFilter + dlg.taskFilter + dlg.userFilter, "");
}

TEST(ReportDatePicker, ChosenDateKeepsTheTimeOfDayAsTheCoreConvertsIt) {
    test::ScopedZone zone("Europe/Berlin");
    // A chosen date reads back as the core's conversion of that date at the
    // held time of day, also where the time of day is missing (the skipped
    // hour in March) or repeated (October), whatever Qt would make of them.
    const struct {
        const char* name;
        TimeValue given;
        QDate chosen;
        LocalFields expected;
    } cases[] = {
        {"plain day", Local(2024, 3, 5, 14, 22, 17), QDate(2024, 3, 1), {2024, 3, 1, 14, 22, 17}},
        {"into the skipped hour", Local(2024, 3, 30, 2, 30, 0), QDate(2024, 3, 31), {2024, 3, 31, 2, 30, 0}},
        {"into the repeated hour",
         Local(2024, 10, 26, 2, 30, 5),
         QDate(2024, 10, 27),
         {2024, 10, 27, 2, 30, 5}},
        {"from summer to winter",
         Local(2024, 7, 1, 23, 59, 59),
         QDate(2024, 12, 31),
         {2024, 12, 31, 23, 59, 59}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CReportDatePicker picker;
        picker.SetTime(c.given);
        TimeValue back = 0;
        // Before a date is chosen the picker has to return the very value it was given, seconds
        // included, although it shows only a date.
        ASSERT_TRUE(picker.GetTime(back));
        EXPECT_EQ(back, c.given);
        picker.setDate(c.chosen);
        ASSERT_TRUE(picker.GetTime(back));
        TimeValue expected = 0;
        // The expected value comes from FromLocalFields and not from a written number. A case such
        // as 02:30 on 31 March, which Berlin clocks skip, thus checks agreement with that
        // conversion rather than one particular answer.
        ASSERT_TRUE(FromLocalFields(c.expected, expected));
        EXPECT_EQ(back, expected);
    }
    // The date shown is the core's local date, also just after midnight.
    CReportDatePicker picker;
    // One second past midnight in Berlin is still 23:00:01 on 30 March in UTC, so a date taken
    // without the zone would be a day early.
    picker.SetTime(Local(2024, 3, 31, 0, 0, 1));
    EXPECT_EQ(picker.date(), QDate(2024, 3, 31));
}

}  // namespace
}  // namespace kavus
