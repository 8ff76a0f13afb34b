/*
 * Runs the two console reports with their real parameter dialogs and checks the chart that can
 * follow. The fixture fixes the clock, loads the sample protocols and points the scripted save
 * prompt at a temporary folder. ChartShownFor ticks the chart box, lets the run finish and hands
 * back the picture that was on screen. The tests then parse the written CSV, lay the chart out
 * again from it and compare the two as SVG text, so the chart must agree with the file.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "app/ConsoleReports.h"
#include "common/Files.h"
#include "common/ModalDriver.h"
#include "common/ScriptedPrompts.h"
#include "panel/AppSettings.h"
#include "panel/UserEntryList.h"
#include "pictures/ReportCharts.h"
#include "pictures/SvgWriter.h"
#include "pictures/qt/ChartDlg.h"
#include "platform/Clock.h"
#include "reports/qt/ProtoRptDlg.h"
#include "reports/qt/TypeRptDlg.h"

namespace kavus::test {
namespace {

const std::string kFolder = std::string(KAVUS_TEST_DATA_DIR) + "/report_runs/protocols/";

class ChartAfterReport : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = CurrentSettings();
        // Set here so that the outcome does not hang on what earlier tests left in the settings;
        // TearDown puts the saved copy back.
        CurrentSettings().TooLongWorkTimeout = 0;
        ASSERT_TRUE(dir_.isValid());
        list_.Refresh(kFolder);
        prompts_.savePath = dir_.path().toStdString() + "/report.csv";
    }
    void TearDown() override { CurrentSettings() = saved_; }

    // 7 March 2024 15:00:00 Moscow time.
    FixedClock clock_{1709812800};
    // Must stay declared after clock_, which it refers to: members are built in this order and
    // destroyed in reverse.
    ScopedClock scoped_{clock_};
    AppSettings saved_;
    QTemporaryDir dir_;
    UserEntryList list_;
    ScriptedPrompts prompts_;
};

// The check box is off as the dialogs open: the report runs as it always did.
TEST_F(ChartAfterReport, OffByDefaultSoNoChartComes) {
    // Starts as true so that the check below also fails if the dialog never came up.
    bool checked = true;
    // Armed before the run, because the run does not return until its dialog has been answered.
    WhenModal<CTypeRptDlg>([&](CTypeRptDlg& d) {
        checked = d.findChild<QCheckBox*>(QStringLiteral("chartCheck"))->isChecked();
        d.findChild<QPushButton*>(QStringLiteral("button1"))->click();
    });
    EXPECT_EQ(RunUsageStatisticsInConsole(list_.ProtocolPaths(), prompts_), ReportOutcome::Written);
    EXPECT_FALSE(checked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The chart shown after a run with the chart box ticked, for the file at path.
template <class Dialog, class Run>
std::shared_ptr<const Picture> ChartShownFor(ScriptedPrompts& prompts, const std::string& path, Run run) {
    // The extension decides the format: the .csv path gives text and the .xlsx path a workbook.
    prompts.savePath = path;
    // Shared ownership keeps the picture usable after the chart window is gone; it stays null if
    // no chart came.
    std::shared_ptr<const Picture> shown;
    WhenModal<Dialog>([&](Dialog& d) {
        d.template findChild<QCheckBox*>(QStringLiteral("chartCheck"))->setChecked(true);
        // Armed before the click on button1, since that click lets the run go on to the chart
        // before control comes back here.
        WhenModal<CChartDlg>([&](CChartDlg& chart) {
            shown = chart.Pane()->GetPicture();
            chart.accept();
        });
        d.template findChild<QPushButton*>(QStringLiteral("button1"))->click();
    });
    EXPECT_EQ(run(), ReportOutcome::Written);
    return shown;
}

// The chart holds the numbers of the written text file, and a workbook
// chosen instead gets the very same chart.
TEST_F(ChartAfterReport, ChartsShowTheNumbersOfTheWrittenFileInEitherFormat) {
    const std::string csv = dir_.path().toStdString() + "/report.csv";
    const std::string xlsx = dir_.path().toStdString() + "/report.xlsx";
    {
        SCOPED_TRACE("statistics");
        const auto run = [&] { return RunUsageStatisticsInConsole(list_.ProtocolPaths(), prompts_); };
        const auto shown = ChartShownFor<CTypeRptDlg>(prompts_, csv, run);
        ASSERT_NE(shown, nullptr);
        StatisticsChart fromFile;
        ASSERT_TRUE(ParseStatisticsReport(ReadBytes(csv), fromFile));
        // Two empty charts would compare equal and prove nothing.
        ASSERT_FALSE(fromFile.rows.empty());
        // The layout depends on the width, so the parsed chart is laid out at the width the window
        // had.
        EXPECT_EQ(WriteSvg(*shown), WriteSvg(LayoutStatisticsChart(fromFile, shown->width)));
        const auto fromWorkbook = ChartShownFor<CTypeRptDlg>(prompts_, xlsx, run);
        ASSERT_NE(fromWorkbook, nullptr);
        // An .xlsx file is a ZIP archive, and those begin with the letters PK.
        EXPECT_EQ(ReadBytes(xlsx).substr(0, 2), "PK");
        EXPECT_EQ(WriteSvg(*fromWorkbook), WriteSvg(*shown));
    }
    {
        SCOPED_TRACE("consolidated");
        const auto run = [&] { return RunConsolidatedInConsole(list_.ProtocolPaths(), prompts_); };
        const auto shown = ChartShownFor<CProtoRptDlg>(prompts_, csv, run);
        ASSERT_NE(shown, nullptr);
        ConsolidatedChart fromFile;
        // Default parameters stand for the dialog's untouched choices, so the two have to agree
        // for the parse to fit the file.
        ASSERT_TRUE(ParseConsolidatedReport(ReadBytes(csv), ConsolidatedParams{}, fromFile));
        ASSERT_FALSE(fromFile.items.empty());
        EXPECT_EQ(shown->bands.size(), fromFile.items.size() + 2);  // heading, bars, total
        EXPECT_EQ(WriteSvg(*shown), WriteSvg(LayoutConsolidatedChart(fromFile, shown->width)));
        const auto fromWorkbook = ChartShownFor<CProtoRptDlg>(prompts_, xlsx, run);
        ASSERT_NE(fromWorkbook, nullptr);
        EXPECT_EQ(WriteSvg(*fromWorkbook), WriteSvg(*shown));
    }
}

}  // namespace
}  // namespace kavus::test
