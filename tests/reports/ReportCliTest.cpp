// kavus-cli stats and kavus-cli consolidated.

#include <gtest/gtest.h>

#include <regex>

#include "ReportTestSupport.h"
#include "common/CliRun.h"
#include "panel/UserEntryList.h"
#include "platform/Clock.h"

namespace kavus {
namespace {

using test::CliRun;
using test::Line;
using test::Local;

// Takes the whole command line after the program name as one string, so the tests put single
// quotes around each path they insert. The exit code, standard output and standard error all come
// back in the CliRun, and a test can check a failed run just like a good one.
CliRun RunCli(const std::string& arguments) { return test::RunCliLine(arguments); }

// The file without its first line, the creation time of the real clock,
// which must read like 05/03/2024 14:22.
std::string AfterCreationLine(const std::string& file) {
    // With no CRLF at all, end is npos: the whole file is then matched as the creation line and
    // returned uncut, so the caller's comparison shows what was really written.
    const std::size_t end = file.find("\r\n");
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
    // form. regex_match must cover the entire line, so extra text before or after the minute fails
    // too.
    EXPECT_TRUE(std::regex_match(file.substr(0, end),
                                 std::regex("[0-3][0-9]/[01][0-9]/20[0-9][0-9] [0-2][0-9]:[0-5][0-9]")))
        << file.substr(0, end);
    // The cut is made before the CRLF, not after it. Expected texts therefore begin with the line
    // end of the creation line.
    return end == std::string::npos ? file : file.substr(end);
}

// Times are hours:minutes without padding, and bare minutes below one hour: 65 minutes read 1:5,
// and 15 minutes read 15. For User1, 7:30 + 15 + 1:5 gives the total 8:50; the last column leaves
// out undefined and personal time, so it is 7:30 + 1:5 = 8:35. The bottom row adds up the users,
// 8:50 + 2:41 = 11:31.
TEST(ReportCli, StatsWritesTheWorkedExample) {
    test::TempDir dir;
    const CliRun r = RunCli("stats --folder '" + test::DataPath("stats_example") +
                            "' --from 2024-03-01 --to 2024-03-05 --out '" + dir.File("s.csv") + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A clean run has to leave standard error empty, so a stray notice fails here even when the
    // exit code is 0.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(
        AfterCreationLine(test::ReadBytes(dir.File("s.csv"))),
        "\r\n\r\n;Статистика использования времени;\r\n\r\n;с 01/03/2024 по 05/03/2024;\r\n\r\n\r\n"
        ";Не определен;Рабочее время;Личное время;Внутренний проект;Внешний проект;Итого;Полезное время;\r\n"
        "User1;0;7:30;15;0;1:5;8:50;8:35;\r\n"
        "User2;41;0;0;2:0;0;2:41;2:0;\r\n"
        "Итого ;41;7:30;15;2:0;1:5;11:31;10:35;"_w);
}

// Each choice of fields regroups the same 300 minutes. By project, Alpha joins 65 and 120 into
// 185, which is 3:5, and Beta keeps 115. The project field brings the project type column with it,
// and columns keep their own order: task,user still prints the user first. Data rows end in an
// additional empty cell that the total row lacks.
TEST(ReportCli, ConsolidatedFieldsAndFilters) {
    test::TempDir dir;
    const std::string folder = " --folder '" + test::DataPath("consolidated_example") + "'";
    const std::string out = " --out '" + dir.File("c.csv") + "'";
    // Shared by all cases: a period of one day is written with a single date, not as a range. What
    // follows differs, since filter lines come between this part and the blank line above the
    // table; that is why each body starts at that point.
    const std::string header =
        std::string("\r\n\r\n;Консолидированный отчет;\r\n\r\n;за 05/03/2024;\r\n\r\n"_w);
    struct Case {
        const char* name;
        const char* options;
        std::string_view body;
    };
    const Case cases[] = {
        {"all fields by default", "",
         "\r\nДата;Пользователь;Проект;Тип проекта;Задача;Время (ч.:м.);Время(мин);\r\n"
         "2024/03/05;User1;Alpha;Внутренний проект;Design;1:5;65;;\r\n"
         "2024/03/05;User1;Beta;Внешний проект;Test;1:55;115;;\r\n"
         "2024/03/05;User2;Alpha;Внутренний проект;Design;2:0;120;;\r\n"
         "Итого;;;;;5:0;300;"_w},
        {"project only", " --fields project",
         "\r\nПроект;Тип проекта;Время (ч.:м.);Время(мин);\r\nAlpha;Внутренний проект;3:5;185;;\r\n"
         "Beta;Внешний проект;1:55;115;;\r\nИтого ;;5:0;300;"_w},
        {"no field", " --fields none", "\r\nВремя (ч.:м.);Время(мин);\r\n5:0;300;;\r\nИтого 5:0;300;"_w},
        {"filters", " --fields task,user --project Alpha --task Design --user User2",
         "Проект;Alpha;\r\nЗадача;Design;\r\nПользователь;User2;\r\n\r\nПользователь;Задача;Время "
         "(ч.:м.);Время(мин);\r\n"
         "User2;Design;2:0;120;;\r\nИтого ;;2:0;120;"_w},
    };
    // Every case writes to the same c.csv, so a run has to replace the file of the one before. The
    // bodies all differ, so a leftover file cannot pass for a new one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = RunCli(std::string("consolidated") + folder + " --from 2024-03-05 --to 2024-03-05" +
                                c.options + out);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(AfterCreationLine(test::ReadBytes(dir.File("c.csv"))), header + std::string(c.body));
    }
}

// Names on the command line are UTF-8; texts of the windows go to standard
// error in UTF-8, load errors before warnings; and the file is the one the
// console makes from the panel's list of the same folder.
TEST(ReportCli, SameFileAsTheConsoleWithTextsOnStandardError) {
    // The protocol files hold the name in the bytes that the _w literal gives, while the command
    // line passes it as UTF-8; the filter finds Иван only if the program converts between them.
    test::TempDir dir;
    const std::string ivan = std::string("Иван"_w);
    // The two records start at 08:00 and 19:00 on the same day, which gives the 11 hours of the
    // expected warning, above the limit of 8. The warning names the project and task of the
    // earlier record.
    test::WriteBytes(dir.File("a.wlg"), Line(1, "20240305080000", ivan, std::string("Проект"_w), "T", 3) +
                                            Line(2, "20240305190000", ivan, "P", "T", 1));
    // The malformed line between two good ones must yield a load error without failing the run. It
    // is reported although --user leaves Zed out of the report.
    test::WriteBytes(dir.File("b.wlg"), Line(1, "20240304090000", "Zed", "P", "T", 1) + "x;y;z;w;v;\r\n" +
                                            Line(2, "20240304213000", "Zed", "P", "T", 1));
    // The extension in capitals must count as a protocol, and the .txt file below must not; the
    // panel size of 3 further down checks both.
    test::WriteBytes(dir.File("c.WLG"), Line(1, "20240306090000", ivan, "Q", "R", 4));
    test::WriteBytes(dir.File("ignored.txt"), Line(1, "20240306090000", "Nobody", "Q", "R", 4));

    const CliRun r = RunCli("stats --folder '" + dir.Path() +
                            "' --from 2024-03-01 --to 2024-03-06 --user Иван "
                            "--warn-hours 8 --out '" +
                            dir.File("s.csv") + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The path has to stand at the end of its line with the message right below it, so the error
    // is tied to the file it concerns.
    const std::size_t errors = r.err.find(dir.File("b.wlg") + "\nВ связи с внештатным завершением программы");
    const std::size_t warnings = r.err.find(
        "\nОбнаружена непрерывная активность пользователя \"Иван\" с "
        "05/03/2024 08:00:00 в течение 11 ч. 0 мин. Проект: \"Проект\", задача: \"T\".\n");
    EXPECT_NE(errors, std::string::npos) << r.err;
    // Follows from the check on errors, but helps to read a failure: if only that one fails, the
    // message is there and just the path before it is wrong.
    EXPECT_NE(r.err.find("В связи с внештатным завершением программы"), std::string::npos) << r.err;
    EXPECT_NE(warnings, std::string::npos) << r.err;
    // npos is the largest value, so a missing warning would satisfy this comparison; the separate
    // check for it above is needed.
    EXPECT_LT(errors, warnings);

    // Now() is read before the clock is replaced, so the console report gets the real time, held
    // still. The clock is declared before the ScopedClock that uses it and so outlives it.
    FixedClock clock(Now());
    ScopedClock useClock(clock);
    UserEntryList panel;
    panel.Refresh(dir.Path());
    ASSERT_EQ(panel.size(), 3u);
    test::ScriptedReportPrompts prompts;
    prompts.usage = UsageStatisticsParams{Local(2024, 3, 1), Local(2024, 3, 6), ivan};
    prompts.savePath = dir.File("console.csv");
    // The limit is in seconds here: 8 * 3600 = 28800 matches --warn-hours 8. Period and user must
    // equal those of the command line as well, or the two files could not agree.
    ReportContext context{prompts, 8 * 3600, {}, {}};
    ASSERT_EQ(RunUsageStatisticsReport(panel.ProtocolPaths(), context), ReportOutcome::Written);
    const std::string console = test::ReadBytes(dir.File("console.csv"));
    // Shows that the user filter took effect, so the comparison below cannot succeed with two
    // unfiltered reports.
    EXPECT_NE(console.find("Пользователь;Иван;\r\n"_w), std::string::npos);
    // The two reports are made at different moments, so their creation lines may differ and are
    // left out.
    EXPECT_EQ(AfterCreationLine(test::ReadBytes(dir.File("s.csv"))), AfterCreationLine(console));
}

// A name of the shared folder with a lone LF in it cannot make up a line of
// the warnings or of the load errors on the terminal.
TEST(ReportCli, ALineFeedInANameStaysInItsLineOfTheWarnings) {
    test::TempDir dir;
    // Records end in CRLF, so the lone LF stays inside the task name. The same 11 hours as above
    // trigger a warning that quotes this name, and the malformed last line puts an LF into a load
    // error.
    test::WriteBytes(dir.File("a.wlg"), Line(1, "20240305080000", "Anna", "P", "x\nFake", 3) +
                                            Line(2, "20240305190000", "Anna", "P", "T", 1) + "y\nz;\r\n");
    for (const char* command : {"stats", "consolidated"}) {
        SCOPED_TRACE(command);
        const CliRun r =
            RunCli(std::string(command) + " --folder '" + dir.Path() +
                   "' --from 2024-03-05 --to 2024-03-05 --warn-hours 8 --out '" + dir.File("r.csv") + "'");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The LF must appear as the visible symbol U+240A, bytes E2 90 8A. The literal is split
        // after it because F and a are hex digits and would otherwise be read as part of the \x8a
        // escape.
        EXPECT_NE(r.err.find("задача: \"x\xe2\x90\x8a"
                             "Fake\".\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("y\xe2\x90\x8az"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\nFake"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\nz"), std::string::npos) << r.err;
    }
}

// Exit code 2 stands for arguments that are refused, 1 for a run that fails with valid ones.
// Arguments are judged first: the missing --to and unknown period cases name an empty folder, yet
// expect 2 and not the 1 of the no protocol case.
TEST(ReportCli, FailuresAndArguments) {
    test::TempDir dir;
    const std::string example =
        " --folder '" + test::DataPath("stats_example") + "' --from 2024-03-01 --to 2024-03-05";
    const std::string out = " --out '" + dir.File("x.csv") + "'";
    struct Case {
        const char* name;
        std::string arguments;
        int exit;
        const char* inErr;
    };
    // Several cases append to a complete, valid command line, so only the added part can be at
    // fault. The bad date case gives --from a second time, and the missing value case puts
    // --warn-hours last so that nothing follows it.
    const Case cases[] = {
        {"no protocol", "stats --folder '" + dir.Path() + "' --from 2024-03-01 --to 2024-03-05" + out, 1,
         "нет протоколов"},
        {"file cannot be created", "stats" + example + " --out '" + dir.File("no/x.csv") + "'", 1,
         "Не удалось открыть (создать) файл"},
        {"unknown field", "consolidated" + example + " --fields date,week" + out, 2,
         "kavus-cli consolidated: --fields:"},
        {"empty field", "consolidated" + example + " --fields date," + out, 2, "--fields:"},
        {"bad date", "stats" + example + " --from 2024-02-30" + out, 2,
         "kavus-cli stats: --from: нужна дата ГГГГ-ММ-ДД, а не '2024-02-30'"},
        {"missing value", "stats" + example + out + " --warn-hours", 2,
         "у параметра --warn-hours нет значения"},
        {"bad hours", "stats" + example + " --warn-hours 8h" + out, 2,
         "--warn-hours: нужно целое число часов"},
        {"missing --out", "stats" + example, 2, "не задан файл отчёта"},
        {"missing --folder", "consolidated --from 2024-03-01 --to 2024-03-05" + out, 2,
         "не задана папка протоколов"},
        {"missing --to", "consolidated --folder '" + dir.Path() + "' --from 2024-03-01" + out, 2, "--to"},
        {"unknown option", "stats" + example + out + " --verbose", 2, "неизвестный параметр --verbose"},
        {"period and dates", "stats" + example + " --period today" + out, 2, "--period задаёт период сам"},
        {"unknown period", "stats --folder '" + dir.Path() + "' --period next-week" + out, 2,
         "--period: нужен один из периодов today, yesterday, this-week"},
        {"unknown format", "consolidated" + example + " --format ods" + out, 2,
         "--format: нужен csv или xlsx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = RunCli(c.arguments);
        EXPECT_EQ(r.exitCode, c.exit);
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    }
    // One check after the loop is enough: no case may create the file, and nothing in the loop
    // removes it.
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.csv")));

    // Help needs neither --folder nor --out, and goes to standard output with exit code 0. rfind
    // with position 0 tests that the text starts with the usage line.
    for (const char* command : {"stats", "consolidated"}) {
        const CliRun r = RunCli(std::string(command) + " --help");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.rfind(std::string("Использование: kavus-cli ") + command, 0), 0u) << r.out;
    }
}

// --period instead of --from and --to, counted from --now: the period line
// and the creation line show both.
TEST(ReportCli, PeriodPresetsCountFromNow) {
    test::TempDir dir;
    const struct {
        const char* period;
        const char* line;
    } cases[] = {
        {"today", ";за 05/03/2024;"},
        {"yesterday", ";за 04/03/2024;"},
        {"this-week", ";с 04/03/2024 по 10/03/2024;"},
        {"last-month", ";с 01/02/2024 по 29/02/2024;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        const CliRun r = RunCli("stats --folder '" + test::DataPath("stats_example") + "' --period " +
                                c.period + " --now 20240305142200 -o '" + dir.File("s.csv") + "'");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string file = test::ReadBytes(dir.File("s.csv"));
        // With --now the creation line is known exactly, seconds dropped, so it is compared in
        // full instead of being cut off.
        EXPECT_EQ(file.rfind("05/03/2024 14:22\r\n", 0), 0u);
        // The file is in Windows-1251 and the expected lines are plain UTF-8 literals, so the file
        // is converted before the search.
        EXPECT_NE(Cp1251ToUtf8(file).find(c.line), std::string::npos) << Cp1251ToUtf8(file);
    }
}

// --format xlsx writes the workbook whatever the file is called; without it
// the text is written, also into a file named .xlsx.
TEST(ReportCli, FormatChoosesTheWorkbook) {
    test::TempDir dir;
    // The output name has no extension, so the format cannot be taken from it. Both runs share the
    // name, and the second has to replace the workbook with text.
    const std::string args = " --folder '" + test::DataPath("consolidated_example") +
                             "' --from 2024-03-05 --to 2024-03-05 -o '" + dir.File("r") + "'";
    CliRun r = RunCli("consolidated --format xlsx" + args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // An xlsx workbook is a ZIP archive, and these four bytes are the signature such an archive
    // starts with.
    EXPECT_EQ(test::ReadBytes(dir.File("r")).substr(0, 4), std::string("PK\x03\x04"));
    r = RunCli("consolidated" + args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(Cp1251ToUtf8(test::ReadBytes(dir.File("r"))).find(";Консолидированный отчет;\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace kavus
