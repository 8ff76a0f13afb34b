#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "WriterTestSupport.h"
#include "common/CliRun.h"
#include "protocol/ProtocolRewrite.h"

namespace kavus {
namespace {

using test::CliRun;
using test::RunCli;

TEST(RewriteCommand, RewritesAndTellsWhatWasDropped) {
    test::TempDir dir;
    const std::string path = dir.Write("p.wlg", test::ReadBytes(test::kData + "mixed.wlg"));
    const CliRun run = RunCli({"rewrite", path});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    // The terminal gets UTF-8.
    EXPECT_EQ(run.out, path +
                           ": переписан\n"
                           "  записано записей:            5\n"
                           "  убрано отметок присутствия:  2\n"
                           "  убрано ошибочных строк:      2\n"
                           "  ошибки чтения:\n"
                           "    неверный формат строки: неверное значение статуса: [х] "
                           "[х;20240305114000;Иванов;Бета;Отчёт;4;]\n"
                           "    неверный формат строки: неверный формат даты: [2024030513] (не 12 и не 14 "
                           "символов) [1;2024030513;Иванов;Альфа;Короткая дата;1;]\n"
                           "  перенесено строк:            0 (дописаны после чтения файла)\n");
    EXPECT_EQ(test::ReadBytes(path), test::ReadBytes(test::kData + "mixed.expected.wlg"));
}

TEST(RewriteCommand, ExitStatusTellsWhatWentWrong) {
    test::TempDir dir;
    const std::string before = "1;20240305090000;U;Alpha;T;1;\r\n3;20240305091000;U;Alpha;T;1;\r\n";
    const std::string path = dir.Write("p.wlg", before);
    const std::string missing = dir.File("missing.wlg");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string err;  // empty: only checked to be non-empty
    };
    const std::vector<Case> cases = {
        {"unreadable file", {"rewrite", missing}, 2, "Не удалось открыть файл " + missing + "\n"},
        {"no file", {"rewrite"}, 2, ""},
        {"two files", {"rewrite", path, path}, 2, ""},
        {"unknown option", {"rewrite", "--fast", path}, 2, ""},
        {"file not written",
         {"rewrite", path},
         1,
         "Файл протокола не записан: " + path +
             "\nвсе имена для копии отката рядом с протоколом заняты чужими файлами, прежнее содержимое "
             "файла "
             "сохранено\n"},
    };
    // Folders squat on every name of a rollback copy, so the save cannot begin.
    for (int slot = 0; slot < RollbackCopySlots(); ++slot)
        std::filesystem::create_directory(RollbackCopyPath(path, slot));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, "");
        if (c.err.empty()) {
            EXPECT_NE(run.err.find("Справка: kavus-cli rewrite --help"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, c.err);
        }
        EXPECT_EQ(test::ReadBytes(path), before);
    }

    const CliRun help = RunCli({"rewrite", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Использование: kavus-cli rewrite [ПАРАМЕТРЫ] [FILE]", 0), 0u) << help.out;
}

}  // namespace
}  // namespace kavus
