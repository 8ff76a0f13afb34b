/*
 * Drives the rewrite command through RunCli and compares its exit status, both output streams and
 * the bytes left on disk. Each test works on a protocol in its own temporary folder. The first two
 * pass a second folder as --data, where the backup and the edit log go, and then read that folder
 * through EditHistory to see what the command kept. The last one covers the ways the command ends
 * without rewriting, where the protocol must stay byte for byte as it was.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "WriterTestSupport.h"
#include "common/CliRun.h"
#include "platform/Clock.h"
#include "protocol/ProtocolRewrite.h"
#include "viewer/EditHistory.h"

namespace kavus {
namespace {

using test::CliRun;
using test::RunCli;

// The count of 2 faulty lines matches the two messages printed under it: one line has a letter as
// its status, the other a stamp of 10 digits where 12 or 14 are accepted.
TEST(RewriteCommand, RewritesAndTellsWhatWasDropped) {
    test::TempDir dir;
    const std::string path = dir.Write("p.wlg", test::ReadBytes(test::kData + "mixed.wlg"));
    test::TempDir data;
    const CliRun run = RunCli({"rewrite", "--data", data.Path(), path});
    // Faulty lines in the input do not make the command fail: they are part of the report on
    // standard output, so the status is 0 and the error stream is empty.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    std::vector<EditLogEntry> log;
    ASSERT_TRUE(EditHistory(data.Path()).ReadLog(path, log));
    // Must stop the test here, since log[0] is used below to work out the backup path that the
    // report has to end with.
    ASSERT_EQ(log.size(), 1u);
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
                           "  перенесено строк:            0 (дописаны после чтения файла)\n"
                           "  резервная копия:             " +
                           EditHistory(data.Path()).BackupPath(log[0]) + "\n");
    EXPECT_EQ(test::ReadBytes(path), test::ReadBytes(test::kData + "mixed.expected.wlg"));
}

// The rewrite keeps what the console's confirmed edit keeps, through the
// same code: a backup of exactly the bytes it replaced and an entry in the
// edit log, which history lists and from which the old content comes back
// with what the client appended since. Without a place for the backup the
// protocol is not touched.
TEST(RewriteCommand, KeepsTheBackupAndTheLogEntryOfTheConsolesEdit) {
    test::TempDir dir;
    test::TempDir data;
    const std::string before = test::ReadBytes(test::kData + "mixed.wlg");
    const std::string path = dir.Write("p.wlg", before);
    const CliRun run = RunCli({"rewrite", "--data", data.Path(), path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string rewritten = test::ReadBytes(path);
    // If the rewrite changed nothing, the backup would equal the protocol and the checks below
    // could not tell old content from new.
    ASSERT_NE(rewritten, before);

    const EditHistory history(data.Path());
    std::vector<EditLogEntry> log;
    ASSERT_TRUE(history.ReadLog(path, log));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].corrupt);
    EXPECT_EQ(log[0].kind, "edit");
    EXPECT_EQ(log[0].protocol, path);
    EXPECT_TRUE(log[0].changes.empty());  // confirmed without changes
    // The length is that of the rewritten content, so whatever lies past it in the protocol was
    // appended later.
    EXPECT_EQ(log[0].writtenLength, rewritten.size());
    std::string kept, message;
    ASSERT_TRUE(history.ReadBackup(log[0], kept, message)) << message;
    EXPECT_EQ(kept, before);
    // Nothing of ours beside the protocol.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.wlg"});

    const CliRun listed = RunCli({"history", "--data", data.Path(), path});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("  правка  "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(log[0].backup), std::string::npos) << listed.out;

    const std::string appended = "3;20240305170000;Ivanov;;;0;\r\n";
    // Appended after the rewrite, so the line is in neither the backup nor the rewritten content;
    // the restore has to carry it over behind the old bytes.
    test::AppendBytes(path, appended);
    ASSERT_TRUE(history.Restore(log[0], Now(), message)) << message;
    EXPECT_EQ(test::ReadBytes(path), before + appended);

    // A data folder that cannot be made: refused, the protocol as it was.
    const std::string blocker = data.Write("file", "x");
    // Read again because the restore has changed the file: it now holds before plus appended, not
    // the rewritten content.
    const std::string now = test::ReadBytes(path);
    // The parent of this data folder is a regular file, so creating the folder fails whatever the
    // permissions are.
    const CliRun refused = RunCli({"rewrite", "--data", blocker + "/kavus", path});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("Правка не сохранена"), std::string::npos) << refused.err;
    EXPECT_EQ(test::ReadBytes(path), now);
}

// Status 2 stands for wrong arguments or a protocol that cannot be read, 1 for a save that failed.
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
    // The squatting folders are present for every case, but only the last one gets as far as
    // saving and meets them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, "");
        if (c.err.empty()) {
            // Wrong arguments are checked only for the pointer to the help, so the wording before
            // it may change freely.
            EXPECT_NE(run.err.find("Справка: kavus-cli rewrite --help"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, c.err);
        }
        EXPECT_EQ(test::ReadBytes(path), before);
    }

    // Help needs no protocol: the status is 0 although no file is named, which without --help
    // gives 2.
    const CliRun help = RunCli({"rewrite", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix.
    EXPECT_EQ(help.out.rfind("Использование: kavus-cli rewrite [ПАРАМЕТРЫ] [FILE]", 0), 0u) << help.out;
}

}  // namespace
}  // namespace kavus
