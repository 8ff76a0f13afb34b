/*
 * Renders the timeline and the two report charts offscreen from prepared data and saves them as
 * PNG files. Environment variables give the output folder, the protocol folder, the moment to show
 * and the two report files. The clock is fixed before the entries are loaded and the windows
 * built, so the pictures come out for that moment. Each window is sized, shown, given a round of
 * events and then grabbed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <string>

#include "common/Files.h"
#include "panel/AppSettings.h"
#include "panel/UserEntryList.h"
#include "pictures/ReportCharts.h"
#include "pictures/qt/ChartDlg.h"
#include "pictures/qt/TimelineDlg.h"
#include "platform/Clock.h"

namespace kavus::test {
namespace {

std::string Env(const char* name) {
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The pictures of the user guide, made by scripts/pictures-screenshots.sh
// from a generated folder; skipped in an ordinary run.
TEST(Screenshots, OfAGeneratedFolder) {
    const std::string out = Env("KAVUS_SCREENSHOTS");
    const std::string folder = Env("KAVUS_SCREENSHOT_FOLDER");
    const std::string now = Env("KAVUS_SCREENSHOT_NOW");  // YYYYMMDDhhmmss
    if (out.empty() || folder.empty() || now.size() != 14)
        GTEST_SKIP() << "only for the user guide's pictures";
    // The first twelve digits are used and the seconds are set to 0: 20240305113045 becomes 5
    // March 2024, 11:30:00. The length check above keeps each substr in range.
    LocalFields f{std::stoi(now.substr(0, 4)), std::stoi(now.substr(4, 2)),  std::stoi(now.substr(6, 2)),
                  std::stoi(now.substr(8, 2)), std::stoi(now.substr(10, 2)), 0};
    TimeValue t = 0;
    ASSERT_TRUE(FromLocalFields(f, t));
    FixedClock clock(t);
    ScopedClock use(clock);
    CurrentSettings().NoStatusTimeout = 40;
    UserEntryList list;
    ASSERT_TRUE(list.Refresh(folder));
    // The folder must already exist, since saving a pixmap does not create it.
    const QString dir = QString::fromLocal8Bit(out.c_str()) + QLatin1Char('/');

    CTimelineDlg timeline([&] { return list; }, nullptr);
    timeline.resize(1100, 640);
    timeline.show();
    // Lets the pending resize, layout and paint events run, so that the grab shows the window at
    // its new size.
    QCoreApplication::processEvents();
    EXPECT_TRUE(timeline.grab().save(dir + QStringLiteral("timeline.png")));

    StatisticsChart stats;
    ASSERT_TRUE(ParseStatisticsReport(ReadBytes(Env("KAVUS_SCREENSHOT_STATS")), stats));
    // The layout function refers to stats, which therefore has to outlive the dialog.
    CChartDlg statsDlg(QStringLiteral("stats"), [&](double w) { return LayoutStatisticsChart(stats, w); });
    statsDlg.resize(900, 640);
    statsDlg.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(statsDlg.grab().save(dir + QStringLiteral("chart-stats.png")));

    ConsolidatedParams byProject;
    byProject.byDate = byProject.byUser = byProject.byTask = false;
    ConsolidatedChart consolidated;
    ASSERT_TRUE(
        ParseConsolidatedReport(ReadBytes(Env("KAVUS_SCREENSHOT_CONSOLIDATED")), byProject, consolidated));
    CChartDlg consolidatedDlg(QStringLiteral("consolidated"),
                              [&](double w) { return LayoutConsolidatedChart(consolidated, w); });
    consolidatedDlg.resize(900, 560);
    consolidatedDlg.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(consolidatedDlg.grab().save(dir + QStringLiteral("chart-consolidated.png")));
}

}  // namespace
}  // namespace kavus::test
