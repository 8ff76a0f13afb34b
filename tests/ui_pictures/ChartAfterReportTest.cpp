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
#include "pictures/qt/ChartDlg.h"
#include "platform/Clock.h"
#include "reports/qt/ProtoRptDlg.h"
#include "reports/qt/TypeRptDlg.h"

namespace kavus::test {
namespace {

const std::string kFolder = std::string(KAVUS_TEST_DATA_DIR) + "/h6/protocols/";

class ChartAfterReport : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = CurrentSettings();
        CurrentSettings().TooLongWorkTimeout = 0;
        ASSERT_TRUE(dir_.isValid());
        list_.Refresh(kFolder);
        prompts_.savePath = dir_.path().toStdString() + "/report.csv";
    }
    void TearDown() override { CurrentSettings() = saved_; }

    // 7 March 2024 15:00:00 Moscow time.
    FixedClock clock_{1709812800};
    ScopedClock scoped_{clock_};
    AppSettings saved_;
    QTemporaryDir dir_;
    UserEntryList list_;
    ScriptedPrompts prompts_;
};

// The check box is off as the dialogs open: the report runs as it always did.
TEST_F(ChartAfterReport, OffByDefaultSoNoChartComes) {
    bool checked = true;
    WhenModal<CTypeRptDlg>([&](CTypeRptDlg& d) {
        checked = d.findChild<QCheckBox*>(QStringLiteral("chartCheck"))->isChecked();
        d.findChild<QPushButton*>(QStringLiteral("button1"))->click();
    });
    EXPECT_EQ(RunUsageStatisticsInConsole(list_, prompts_), ReportOutcome::Written);
    EXPECT_FALSE(checked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ChartAfterReport, ChartsShowTheNumbersOfTheWrittenFile) {
    {
        SCOPED_TRACE("statistics");
        std::shared_ptr<const Picture> shown;
        WhenModal<CTypeRptDlg>([&](CTypeRptDlg& d) {
            d.findChild<QCheckBox*>(QStringLiteral("chartCheck"))->setChecked(true);
            WhenModal<CChartDlg>([&](CChartDlg& chart) {
                shown = chart.Pane()->GetPicture();
                chart.accept();
            });
            d.findChild<QPushButton*>(QStringLiteral("button1"))->click();
        });
        EXPECT_EQ(RunUsageStatisticsInConsole(list_, prompts_), ReportOutcome::Written);
        ASSERT_NE(shown, nullptr);
        StatisticsChart fromFile;
        ASSERT_TRUE(ParseStatisticsReport(ReadBytes(prompts_.savePath), fromFile));
        ASSERT_FALSE(fromFile.rows.empty());
        const Picture expected = LayoutStatisticsChart(fromFile, shown->width);
        ASSERT_EQ(shown->bands.size(), expected.bands.size());
        for (std::size_t i = 0; i < expected.bands.size(); ++i)
            EXPECT_EQ(shown->bands[i].texts.back().text, expected.bands[i].texts.back().text);
    }
    {
        SCOPED_TRACE("consolidated");
        std::shared_ptr<const Picture> shown;
        WhenModal<CProtoRptDlg>([&](CProtoRptDlg& d) {
            d.findChild<QCheckBox*>(QStringLiteral("chartCheck"))->setChecked(true);
            WhenModal<CChartDlg>([&](CChartDlg& chart) {
                shown = chart.Pane()->GetPicture();
                chart.accept();
            });
            d.findChild<QPushButton*>(QStringLiteral("button1"))->click();
        });
        EXPECT_EQ(RunConsolidatedInConsole(list_, prompts_), ReportOutcome::Written);
        ASSERT_NE(shown, nullptr);
        ConsolidatedChart fromFile;
        ASSERT_TRUE(ParseConsolidatedReport(ReadBytes(prompts_.savePath), ConsolidatedParams{}, fromFile));
        ASSERT_FALSE(fromFile.items.empty());
        EXPECT_EQ(shown->bands.size(), fromFile.items.size() + 2);  // heading, bars, total
    }
}

}  // namespace
}  // namespace kavus::test
