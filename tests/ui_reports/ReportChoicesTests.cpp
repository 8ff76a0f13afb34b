// The report dialogs offer the last choices again, and "save as" opens in the
// folder of the last report; the settings of "Config" stay as they were.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include "common/LocalTimes.h"
#include "common/ModalDriver.h"
#include "common/ScriptedPrompts.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "reports/qt/ProtoRptDlg.h"
#include "reports/qt/QtReportPrompts.h"
#include "reports/qt/ReportDatePicker.h"
#include "reports/qt/TypeRptDlg.h"
#include "ui/QtPrompts.h"

namespace kavus {
namespace {

using test::Local;
using test::WhenModal;

QComboBox* Combo(QDialog& d, const char* name) { return d.findChild<QComboBox*>(QString::fromLatin1(name)); }

void ChoosePreset(QDialog& d, int index) {
    QComboBox* presets = Combo(d, "presetCombo");
    ASSERT_NE(presets, nullptr);
    presets->setCurrentIndex(index);
    // Qt sends activated only for a choice made by the user, so setCurrentIndex alone would not
    // act like a pick from the list. Sending the signal by hand completes it.
    emit presets->activated(index);
}

QDate Shown(QDialog& d, const char* picker) {
    return d.findChild<CReportDatePicker*>(QString::fromLatin1(picker))->date();
}

TEST(ReportChoices, ConsolidatedDialogOffersTheLastPresetFiltersAndFieldsAgain) {
    // Two runs of the dialog go through one QtReportPrompts, and what the first accepts must come
    // back at the start of the second. The first run needs a start without kept choices, since it
    // expects preset row 0 and 27 February, seven days before 5 March.
    FixedClock clock(Local(2024, 3, 5, 14, 22));
    ScopedClock useClock(clock);
    test::ScriptedPrompts base;
    QtReportPrompts prompts(base);
    const std::vector<std::string> projects{"Alpha", "Beta"}, tasks{"Design"}, users{"User1"};

    // The first time: last month, project Beta, not split by date.
    WhenModal<CProtoRptDlg>([](CProtoRptDlg& d) {
        EXPECT_EQ(Combo(d, "presetCombo")->currentIndex(), 0);
        EXPECT_EQ(Shown(d, "picker1018"), QDate(2024, 2, 27));  // the last seven days
        // Row 6 is last month: counted from 5 March 2024 it runs from 1 to 29 February, as 2024 is
        // a leap year.
        ChoosePreset(d, 6);
        EXPECT_EQ(Shown(d, "picker1018"), QDate(2024, 2, 1));
        EXPECT_EQ(Shown(d, "picker1020"), QDate(2024, 2, 29));
        Combo(d, "combo1008")->setCurrentIndex(2);
        d.findChild<QCheckBox*>(QStringLiteral("check1003"))->setChecked(false);
        d.findChild<QPushButton*>(QStringLiteral("button1"))->click();
    });
    ConsolidatedParams first;
    ASSERT_TRUE(prompts.AskConsolidatedParams(projects, tasks, users, first));
    EXPECT_EQ(first.startTime, Local(2024, 2, 1));
    // A preset period takes in its last day up to the final second, unlike the untouched default
    // period, which ends at the clock's time of day.
    EXPECT_EQ(first.endTime, Local(2024, 2, 29, 23, 59, 59));
    EXPECT_EQ(first.projectFilter, "Beta");
    EXPECT_FALSE(first.byDate);

    // A month later "Прошлый месяц" is March; the rest is offered as chosen.
    clock.Set(Local(2024, 4, 10, 9));
    WhenModal<CProtoRptDlg>([](CProtoRptDlg& d) {
        // The preset is kept as a choice and not as two dates: row 6 is worked out anew from 10
        // April and gives 1 to 31 March.
        EXPECT_EQ(Combo(d, "presetCombo")->currentIndex(), 6);
        EXPECT_EQ(Shown(d, "picker1018"), QDate(2024, 3, 1));
        EXPECT_EQ(Shown(d, "picker1020"), QDate(2024, 3, 31));
        EXPECT_EQ(Combo(d, "combo1008")->currentText(), QStringLiteral("Beta"));
        EXPECT_EQ(Combo(d, "combo1010")->currentIndex(), 0);
        EXPECT_FALSE(d.findChild<QCheckBox*>(QStringLiteral("check1003"))->isChecked());
        EXPECT_TRUE(d.findChild<QCheckBox*>(QStringLiteral("check1004"))->isChecked());
        // Back to all projects: the remembered filter goes.
        Combo(d, "combo1008")->setCurrentIndex(0);
        d.findChild<QPushButton*>(QStringLiteral("button1"))->click();
    });
    ConsolidatedParams second;
    ASSERT_TRUE(prompts.AskConsolidatedParams(projects, tasks, users, second));
    // The period was not touched in the second run, so the newly worked out dates must also be the
    // ones handed back.
    EXPECT_EQ(second.startTime, Local(2024, 3, 1));
    EXPECT_EQ(second.projectFilter, "");

    // Beside the settings, not among them.
    QSettings settings(QStringLiteral("KAVUS"), QCoreApplication::applicationName());
    EXPECT_TRUE(settings.childGroups().contains(QStringLiteral("Reports")));
    EXPECT_FALSE(settings.childGroups().contains(QStringLiteral("Config")));
}

TEST(ReportChoices, StatisticsDialogOffersTheLastOwnPeriodAndUser) {
    FixedClock clock(Local(2024, 3, 5, 14, 22));
    ScopedClock useClock(clock);
    test::ScriptedPrompts base;
    QtReportPrompts prompts(base);
    const std::vector<std::string> users{"User1", std::string("Иванов"_w)};

    WhenModal<CTypeRptDlg>([](CTypeRptDlg& d) {
        ChoosePreset(d, 1);  // today, then changed by hand: an own period
        d.findChild<CReportDatePicker*>(QStringLiteral("picker1018"))->setDate(QDate(2024, 3, 1));
        // Setting a date must drop the list back to row 0, or the next run would offer today
        // instead of the chosen dates.
        EXPECT_EQ(Combo(d, "presetCombo")->currentIndex(), 0);
        Combo(d, "combo1010")->setCurrentIndex(2);
        d.findChild<QPushButton*>(QStringLiteral("button1"))->click();
    });
    UsageStatisticsParams first;
    ASSERT_TRUE(prompts.AskUsageStatisticsParams(users, first));
    EXPECT_EQ(first.userFilter, std::string("Иванов"_w));

    // Fifteen days later an own period must come back as the same dates. Its end was set by the
    // preset for today on 5 March and stays there; had the preset been kept instead, both pickers
    // would show 20 March.
    clock.Set(Local(2024, 3, 20));
    WhenModal<CTypeRptDlg>([](CTypeRptDlg& d) {
        EXPECT_EQ(Combo(d, "presetCombo")->currentIndex(), 0);
        EXPECT_EQ(Shown(d, "picker1018"), QDate(2024, 3, 1));
        EXPECT_EQ(Shown(d, "picker1020"), QDate(2024, 3, 5));
        EXPECT_EQ(Combo(d, "combo1010")->currentText(), FromCp1251("Иванов"_w));
        d.findChild<QPushButton*>(QStringLiteral("button2"))->click();
    });
    UsageStatisticsParams second;
    EXPECT_FALSE(prompts.AskUsageStatisticsParams(users, second));
}

TEST(ReportChoices, SaveAsOpensInTheFolderOfTheLastReport) {
    QTemporaryDir reports;
    ASSERT_TRUE(reports.isValid());
    const std::string march =
        QStringToNativePath(QDir::toNativeSeparators(reports.filePath(QStringLiteral("march"))));
    // The folder must really exist, because a remembered folder that is missing is not offered.
    ASSERT_TRUE(QDir().mkpath(reports.filePath(QStringLiteral("march"))));
    test::ScriptedPrompts base;
    QtReportPrompts prompts(base);
    SaveAsRequest request;
    request.initialName = "r.csv";
    std::string path;
    base.savePath = march + "/r.csv";
    // The test sets no folder in request; QtReportPrompts fills one in before passing the request
    // on to base, which keeps a copy in lastRequest.
    ASSERT_TRUE(prompts.AskSaveAsPath(request, path));
    // No report yet: the user's documents (or home) folder, not wherever
    // the program happened to be started.
    EXPECT_EQ(base.lastRequest.initialFolder, QtReportPrompts::DefaultReportFolder());
    EXPECT_TRUE(QDir(NativePathToQString(base.lastRequest.initialFolder)).exists());
    // From here on the folder of the path just answered, "march", is the one to be offered.
    prompts.KeepFolderOfWrittenReport();
    // Cancelled: the folder stays the last written one's.
    base.savePath.clear();
    // A false result still leaves something to check, as base notes the request before it cancels.
    EXPECT_FALSE(prompts.AskSaveAsPath(request, path));
    EXPECT_EQ(QDir::fromNativeSeparators(NativePathToQString(base.lastRequest.initialFolder)),
              reports.filePath(QStringLiteral("march")));
    EXPECT_EQ(base.lastRequest.initialName, "r.csv");
    // A folder that is gone since is not offered.
    ASSERT_TRUE(QDir(reports.filePath(QStringLiteral("march"))).removeRecursively());
    EXPECT_FALSE(prompts.AskSaveAsPath(request, path));
    EXPECT_EQ(base.lastRequest.initialFolder, QtReportPrompts::DefaultReportFolder());
}

}  // namespace
}  // namespace kavus
