#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/CliRun.h"
#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"

namespace kavus {
namespace {

using test::CliRun;
using test::RunCli;

const std::string kData = std::string(KAVUS_TEST_DATA_DIR) + "/protocol/";

TEST(CheckCommand, BadLineAndMissingFileInRawBytes) {
    test::TempDir dir;
    const std::string bad = kData + "check_bad_line.wlg";
    const std::string missing = dir.File("missing.wlg");
    const CliRun run = RunCli({"check", "--raw", bad, missing});

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, std::string("1;20240305093000;Иванов;Альфа;Проектирование;3;\r\n"
                                   "2;20240305120000;Иванов;\"Бета;Гамма\";Отчёт;0;\r\n"
                                   "3;20240305094000;Иванов;Альфа;Проектирование;3;\r\n"_w));
    EXPECT_EQ(run.err, bad + "\r\n" +
                           std::string("В связи с внештатным завершением программы, при чтении протокола "
                                       "обнаружены ошибки\r\n"
                                       "неверный формат строки: неверное значение статуса: [5] "
                                       "[5;20240305100000;Иванов;Альфа;Проектирование;3;]\r\n"
                                       "Не удалось открыть файл "_w) +
                           missing + "\r\n");
}

TEST(CheckCommand, ExitCodesAndEncoding) {
    test::TempDir dir;
    const std::string bad = kData + "check_bad_line.wlg";
    const std::string clean = kData + "check_clean.wlg";
    const std::string missing = dir.File("missing.wlg");

    const CliRun rawRun = RunCli({"check", "--raw", clean, bad});
    EXPECT_EQ(rawRun.exitCode, 1);
    // Files follow one another in the order given.
    EXPECT_EQ(rawRun.out.substr(0, 43), "1;20240305093000;Petrov;Alpha;Design;1;\r\n2;");

    // Without --raw the terminal gets UTF-8 with the platform's line ends.
    const auto asTerminalText = [](const std::string& cp1251) {
        std::string lf;
        for (std::size_t i = 0; i < cp1251.size(); ++i)
            if (cp1251.compare(i, 2, "\r\n") != 0) lf += cp1251[i];
        return Cp1251ToUtf8(lf);
    };
    const CliRun utf8Run = RunCli({"check", clean, bad});
    EXPECT_EQ(utf8Run.exitCode, 1);
    EXPECT_EQ(utf8Run.out, asTerminalText(rawRun.out));
    EXPECT_EQ(utf8Run.err, asTerminalText(rawRun.err));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"clean", {"check", clean}, 0},
        {"missing wins over bad lines", {"check", missing, bad}, 2},
        {"no file", {"check", "--raw"}, 2},
        {"unknown option", {"check", "--sort", clean}, 2},
        {"file named like an option", {"check", "--", "--raw"}, 2},
        {"help", {"check", "--help"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (c.exitCode == 0 && c.args[1] == clean) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out, asTerminalText(test::ReadBytes(clean)));
        }
    }
}

}  // namespace
}  // namespace kavus
