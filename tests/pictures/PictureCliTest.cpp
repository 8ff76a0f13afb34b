#include <gtest/gtest.h>

#include "PicturesTestSupport.h"
#include "common/CliRun.h"
#include "common/Files.h"
#include "common/TimeZone.h"

namespace kavus::test {
namespace {

class PictureCli : public ::testing::Test {
protected:
    void SetUp() override {
        const TimeValue nine = Local(2024, 3, 5, 9, 0);
        dir_.Write("a.wlg", Line(Activity, nine, "<b>Anna</b>", "Alpha", "Design", 3) +
                                Line(Activity, nine + 3900, "<b>Anna</b>", "Beta", "Test", 4) +
                                Line(Presence, nine + 7200, "<b>Anna</b>", "Beta", "Test", 4));
        dir_.Write("b.wlg", Line(Activity, nine, std::string("Борис"_w), "Alpha", "Design", 3) +
                                Line(WorkFinished, nine + 1800, std::string("Борис"_w)));
    }
    TempDir dir_;
};

TEST_F(PictureCli, TimelineWritesTheDayAsSvg) {
    const std::string out = dir_.File("day.svg");
    const CliRun run = RunCli({"timeline", "--folder", dir_.Root(), "--date", "2024-03-05", "--now",
                               "20240305153000", "--width", "1000", "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string svg = ReadBytes(out);
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
    EXPECT_NE(svg.find("width=\"1000\""), std::string::npos);
    EXPECT_NE(svg.find(">&lt;b&gt;Anna&lt;/b&gt;</text>"), std::string::npos);
    EXPECT_EQ(svg.find("<b>"), std::string::npos);
    EXPECT_NE(svg.find(">Борис</text>"), std::string::npos);
    EXPECT_NE(svg.find("09:00 - 10:05 (1:05)"), std::string::npos);
    // Another day is not today: no line of the current time.
    const CliRun stdoutRun = RunCli(
        {"timeline", "--folder", dir_.Root(), "--date", "2024-03-04", "--now", "20240305153000", "-o", "-"});
    ASSERT_EQ(stdoutRun.exitCode, 0);
    EXPECT_EQ(stdoutRun.out.find("#aa0066"), std::string::npos);
    EXPECT_NE(stdoutRun.out.find("Нет данных за этот день"), std::string::npos);
}

TEST_F(PictureCli, ChartsOfBothReports) {
    const std::string stats = dir_.File("stats.svg");
    CliRun run = RunCli({"chart", "stats", "--folder", dir_.Root(), "--from", "2024-03-01", "--to",
                         "2024-03-05", "-o", stats});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(ReadBytes(stats).find(">2:00</text>"), std::string::npos);  // Anna's day
    const std::string consolidated = dir_.File("consolidated.svg");
    run = RunCli({"chart", "consolidated", "--folder", dir_.Root(), "--from", "2024-03-05", "--to",
                  "2024-03-05", "--fields", "project", "-o", consolidated});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string svg = ReadBytes(consolidated);
    // Alpha: 65 + 30 minutes, before Beta's 55.
    ASSERT_NE(svg.find(">1:35</text>"), std::string::npos) << svg;
    EXPECT_LT(svg.find(">Alpha</text>"), svg.find(">Beta</text>"));
    // No report file is left beside the picture.
    EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"a.wlg", "b.wlg", "consolidated.svg", "stats.svg"}));
}

// A chart beside a workbook is the chart beside the CSV text of the same
// report, and the report written with it is the one its own command writes.
TEST_F(PictureCli, ChartsBesideEitherFormatAreTheSame) {
    for (const std::vector<std::string>& report : std::vector<std::vector<std::string>>{
             {"stats"},
             {"consolidated", "--fields", "project"},
             {"consolidated", "--fields", "date,user"},
         }) {
        SCOPED_TRACE(report.back());
        std::string svg[2];
        const char* formats[] = {"csv", "xlsx"};
        for (int i = 0; i < 2; ++i) {
            std::vector<std::string> args{"chart"};
            args.insert(args.end(), report.begin(), report.end());
            const std::string file = dir_.File(std::string("report.") + formats[i]);
            args.insert(args.end(),
                        {"--folder", dir_.Root(), "--from", "2024-03-01", "--to", "2024-03-05", "--now",
                         "20240306120000", "--report", file, "--format", formats[i], "-o", "-"});
            const CliRun run = RunCli(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            svg[i] = run.out;
            std::vector<std::string> alone{
                report.front(), "--folder",       dir_.Root(), "--from",   "2024-03-01", "--to", "2024-03-05",
                "--now",        "20240306120000", "--format",  formats[i], "-o",         "-"};
            if (report.size() > 1) alone.insert(alone.begin() + 1, report.begin() + 1, report.end());
            const CliRun own = RunCli(alone);
            ASSERT_EQ(own.exitCode, 0) << own.err;
            if (i == 0)
                EXPECT_EQ(ReadBytes(file), own.out);
            else
                EXPECT_EQ(ReadBytes(file).substr(0, 2), "PK");
        }
        EXPECT_NE(svg[0].find("</svg>"), std::string::npos);
        EXPECT_EQ(svg[0], svg[1]);
    }
}

TEST_F(PictureCli, WrongArgumentsAreUsageErrors) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"timeline", "--folder", dir_.Root(), "--date", "2024-02-30", "-o", "-"},
             {"timeline", "--folder", dir_.Root(), "--width", "10", "-o", "-"},
             {"timeline", "--folder", dir_.File("none"), "-o", "-"},
             {"timeline", "--folder", dir_.Root()},
             {"chart", "--folder", dir_.Root()},
             {"chart", "stats", "--folder", dir_.Root(), "--from", "2024-03-01", "--to", "2024-03-05"},
             {"chart", "stats", "--folder", dir_.Root(), "--period", "today", "--report", "-", "-o", "-"},
             {"chart", "stats", "--folder", dir_.Root(), "--period", "today", "--format", "ods", "-o", "-"},
         }) {
        SCOPED_TRACE(args[0] + " " + args[args.size() - 1]);
        EXPECT_EQ(RunCli(args).exitCode, 2);
    }
    EXPECT_EQ(RunCli({"timeline", "--folder", dir_.Root(), "-o", dir_.File("none/x.svg")}).exitCode, 1);
}

}  // namespace
}  // namespace kavus::test
