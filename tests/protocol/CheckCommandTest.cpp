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

// Names and file names come from the shared folder: the terminal must not
// take an escape sequence or a lone CR in them for a command.
TEST(CheckCommand, ControlCharactersReachTheTerminalOnlyAsPictures) {
    test::TempDir dir;
    // A lone LF is a byte of the name too: as a line end it would make up a
    // record line of its own.
    const std::string bytes = "1;20240305093000;\"\x1b]0;T\x07\";A\rB\nC;\x7f;1\r\n";
    const std::string path = dir.Write("\x1b[2Jx.wlg", bytes);

    const CliRun raw = RunCli({"check", "--raw", path});
    EXPECT_EQ(raw.out, "1;20240305093000;\"\x1b]0;T\x07\";A\rB\nC;\x7f;1;\r\n");

    const CliRun shown = RunCli({"check", path});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.out,
              "1;20240305093000;\"\xe2\x90\x9b]0;T\xe2\x90\x87\";A\xe2\x90\x8d"
              "B\xe2\x90\x8a"
              "C;\xe2\x90\xa1;1;\n");

    const CliRun missing = RunCli({"check", dir.File("\x1b[2Jgone.wlg")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err.find('\x1b'), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("\xe2\x90\x9b[2Jgone.wlg"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace kavus
