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
        dir_.Write("b.wlg", Line(Activity, nine, S("Борис"_w), "Alpha", "Design", 3) +
                                Line(WorkFinished, nine + 1800, S("Борис"_w)));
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

TEST_F(PictureCli, WrongArgumentsAreUsageErrors) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"timeline", "--folder", dir_.Root(), "--date", "2024-02-30", "-o", "-"},
             {"timeline", "--folder", dir_.Root(), "--width", "10", "-o", "-"},
             {"timeline", "--folder", dir_.File("none"), "-o", "-"},
             {"timeline", "--folder", dir_.Root()},
             {"chart", "--folder", dir_.Root()},
             {"chart", "stats", "--folder", dir_.Root(), "--from", "2024-03-01", "--to", "2024-03-05"},
         }) {
        SCOPED_TRACE(args[0] + " " + args[args.size() - 1]);
        EXPECT_EQ(RunCli(args).exitCode, 2);
    }
    EXPECT_EQ(RunCli({"timeline", "--folder", dir_.Root(), "-o", dir_.File("none/x.svg")}).exitCode, 1);
}

}  // namespace
}  // namespace kavus::test
