/*
 * Runs the edit history against real files in temporary folders. Most tests let EditProtocol
 * change a protocol with an EditHistory attached, then read the log, the backup and the protocol
 * itself to see that they agree, and some restore from a log entry. The fixture supplies a
 * three-record protocol, one Yes for the warning and a fixed clock. The later tests reach below
 * that path: they feed odd log lines to the formatter, parser and reader, and store backups
 * directly to check how many remain.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "ViewerTestSupport.h"
#include "platform/Clock.h"
#include "platform/FileAccess.h"
#include "platform/FsPath.h"
#include "platform/OutputFile.h"
#include "platform/Text1251.h"
#include "viewer/EditHistory.h"
#include "viewer/ProtocolViewing.h"

namespace kavus {
namespace {

using test::AppendBytes;
using test::Lines;
using test::Local;
using test::ReadBytes;
using test::Record;
using test::ScriptedPrompts;
using test::WriteBytes;

// Member order matters here: path_ is built from folder_, and use_ is built on clock_, so each
// must come after what it needs. The constructor body runs once all of them exist.
class EditHistoryTest : public ::testing::Test {
protected:
    EditHistoryTest() {
        records_ = {Record(Activity, Local(2024, 3, 5, 8, 0), "U", "Beta", "Plan", 0),
                    Record(Activity, Local(2024, 3, 5, 9, 0), "U", "Alpha", "Design", 3),
                    Record(WorkFinished, Local(2024, 3, 5, 12, 0), "U", "", "", 0)};
        WriteBytes(path_, Lines(records_));
        // EditProtocol asks its warning before it loads anything. One Yes lets a test's single
        // edit go ahead.
        prompts_.answers = {MessageAnswer::Yes};
    }
    test::TempDir folder_;
    test::TempDir data_;
    std::string path_ = folder_.File("user.wlg");
    std::vector<ProtoRecord> records_;
    ScriptedPrompts prompts_;
    // 13:00 is later than every record, so a move to 10:00 is not refused as lying in the future.
    FixedClock clock_{Local(2024, 3, 5, 13, 0)};
    ScopedClock use_{clock_};
};

TEST_F(EditHistoryTest, BackupLogAndRestoreKeepWhatTheClientAppended) {
    const std::string original = ReadBytes(path_);
    const std::string duringEdit =
        Record(Activity, Local(2024, 3, 5, 12, 30), "U", "Gamma", "X", 0).FormatLine();
    const std::string afterEdit =
        Record(WorkFinished, Local(2024, 3, 5, 12, 45), "U", "", "", 0).FormatLine();
    // The history gets a folder of its own, apart from the protocol's, which the prefix check on
    // the backup path relies on.
    const EditHistory history(data_.Path());

    // The first record goes, the second moves to 10:00; the client appends meanwhile.
    const EditOutcome outcome = EditProtocol(
        path_, "U", prompts_,
        [&](ProtoEditor& editor) {
            // Deleting row 0 shifts the 09:00 Alpha record down to row 0, which is why the next
            // call takes index 0 and not 1.
            editor.DeleteRecords({0});
            const ProtoRecord taken = editor.TakeRecord(0);
            std::string message;
            // Only the date of taken.time is used; the texts set the clock time. A result of 0 or
            // more is the new row, while -1 would mean a refusal explained in message.
            EXPECT_GE(editor.ApplyTimeChange(taken, taken.time, "10", "00", Now(), message), 0) << message;
            // The append happens after the load and before the save, so the save has to carry over
            // bytes that the editor never saw.
            AppendBytes(path_, duringEdit);
            return true;
        },
        &history);
    ASSERT_EQ(outcome, EditOutcome::Saved)
        << (prompts_.messages.empty() ? "" : prompts_.messages.back().text);
    ProtoRecord moved = records_[1];
    moved.time = Local(2024, 3, 5, 10, 0);
    // The edited records come first and the appended bytes follow unchanged.
    EXPECT_EQ(ReadBytes(path_), Lines({moved, records_[2]}) + duringEdit);

    std::vector<EditLogEntry> log;
    ASSERT_TRUE(history.ReadLog(path_, log));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].corrupt);
    EXPECT_EQ(log[0].kind, "edit");
    EXPECT_EQ(log[0].protocol, path_);
    EXPECT_FALSE(log[0].account.empty());
    // A deletion is logged as a change with moved false; a move carries both its old and its new
    // time.
    ASSERT_EQ(log[0].changes.size(), 2u);
    EXPECT_FALSE(log[0].changes[0].moved);
    EXPECT_EQ(log[0].changes[0].oldTime, records_[0].time);
    EXPECT_EQ(log[0].changes[0].project, "Beta");
    EXPECT_TRUE(log[0].changes[1].moved);
    EXPECT_EQ(log[0].changes[1].oldTime, records_[1].time);
    EXPECT_EQ(log[0].changes[1].newTime, moved.time);
    // The backup is what the rewrite replaced, outside the protocol folder.
    EXPECT_EQ(ReadBytes(history.BackupPath(log[0])), original);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the path begins with the data folder.
    EXPECT_EQ(history.BackupPath(log[0]).rfind(data_.Path(), 0), 0u);

    AppendBytes(path_, afterEdit);
    std::string message;
    ASSERT_TRUE(history.Restore(log[0], Now(), message)) << message;
    // The restore swaps only the edited part for the backup. The line appended during the edit and
    // the one appended after it both stay behind it.
    EXPECT_EQ(ReadBytes(path_), original + duringEdit + afterEdit);
    ASSERT_TRUE(history.ReadLog(path_, log));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].kind, "restore");
    // Restoring the same edit twice would undo the restore unseen: refused.
    const std::string restored = ReadBytes(path_);
    EXPECT_FALSE(history.Restore(log[0], Now(), message));
    EXPECT_EQ(ReadBytes(path_), restored);
    // The restore itself can be undone.
    ASSERT_TRUE(history.Restore(log[1], Now(), message)) << message;
    // Undoing the restore brings back the edited records, again with both appended lines kept
    // after them.
    EXPECT_EQ(ReadBytes(path_), Lines({moved, records_[2]}) + duringEdit + afterEdit);
}

#ifdef _WIN32
// A supervisor whose profile is named in Cyrillic keeps the history there,
// and the protocols lie in a folder named in Cyrillic too: the backup, the
// log and the restore all find their files by those names, whatever the
// ANSI code page.
TEST_F(EditHistoryTest, CyrillicProfileAndProtocolFolder) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    // The process id keeps runs that go on at the same time out of each other's folder.
    const std::wstring base = std::wstring(temp) + L"kavus-Иван-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((base + L"\\Протоколы").c_str(), nullptr));
    // On Windows wchar_t holds UTF-16 units, so they can be copied one by one into a u16string
    // before the conversion.
    const std::string base1251 = Utf16ToCp1251(std::u16string(base.begin(), base.end()));
    const std::string protocol = base1251 + std::string("\\Протоколы\\Иванов.wlg"_w);
    const std::string original = Lines(records_);
    ASSERT_TRUE(WriteNewFile(protocol, original));
    // Not there yet: the first edit makes it.
    const EditHistory history(base1251 + std::string("\\Данные\\"_w));

    const EditOutcome outcome = EditProtocol(
        protocol, "U", prompts_,
        [](ProtoEditor& editor) {
            editor.DeleteRecords({0});
            return true;
        },
        &history);
    ASSERT_EQ(outcome, EditOutcome::Saved)
        << (prompts_.messages.empty() ? "" : prompts_.messages.back().text);
    std::string bytes;
    ASSERT_TRUE(ReadFileAsIs(protocol, bytes));
    EXPECT_EQ(bytes, Lines({records_[1], records_[2]}));
    std::vector<EditLogEntry> log;
    ASSERT_TRUE(history.ReadLog(protocol, log));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].protocol, protocol);
    ASSERT_TRUE(ReadFileAsIs(history.BackupPath(log[0]), bytes));
    EXPECT_EQ(bytes, original);
    std::string message;
    ASSERT_TRUE(history.Restore(log[0], Now(), message)) << message;
    ASSERT_TRUE(ReadFileAsIs(protocol, bytes));
    EXPECT_EQ(bytes, original);
    ASSERT_TRUE(history.ReadLog(protocol, log));
    EXPECT_EQ(log.size(), 2u);

    // With an error_code, remove_all reports a failure there instead of throwing, so a failed
    // cleanup does not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(FsPath(base1251), ec);
}
#endif

// When the backup cannot be stored, the save must be refused and the protocol left byte for byte
// as it was.
TEST_F(EditHistoryTest, NoBackupNoEdit) {
    const std::string original = ReadBytes(path_);
    // A data folder that cannot be made: a file lies where it should be.
    WriteBytes(data_.File("blocked"), "x");
    const EditHistory history(data_.File("blocked"));
    std::vector<std::size_t> counts;
    const EditOutcome outcome = EditProtocol(
        path_, "U", prompts_,
        [&](ProtoEditor& editor) {
            counts.push_back(editor.GetRecordCount());
            // Given back after the refusal with the edit in it, the editor is
            // closed without OK.
            if (counts.size() > 1) return false;
            editor.DeleteRecords({0});
            return true;
        },
        &history);
    // The callback runs twice: first with all 3 records, then with 2, because the refused edit is
    // still in the editor.
    EXPECT_EQ(counts, (std::vector<std::size_t>{records_.size(), records_.size() - 1}));
    // Closing the editor after a refusal still reports SaveFailed, not Cancelled.
    EXPECT_EQ(outcome, EditOutcome::SaveFailed);
    EXPECT_EQ(ReadBytes(path_), original);
    ASSERT_FALSE(prompts_.messages.empty());
    EXPECT_NE(prompts_.messages.back().text.find("протокол не изменен"_w), std::string::npos);
}

TEST_F(EditHistoryTest, HostileNamesStayOneLineAndCorruptLinesAreShown) {
    EditLogEntry e;
    e.kind = "edit";
    e.when = Local(2024, 3, 5, 13, 0);
    e.account = "sup;er";
    e.protocol = "/share/a;b\r\nc%.wlg";
    e.backup = "000000000001-00.bak";
    // The names hold semicolons, line breaks, a colon, a comma and a percent sign, characters that
    // could break a one-line format if written as they are.
    e.changes.push_back({true, 1, 2, Activity, "P;1\n:%", "T,2\r"});
    const std::string line = FormatEditLogLine(e);
    // The first line break is also the last character, so the entry takes up exactly one line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const EditLogEntry back = ParseEditLogLine(line);
    ASSERT_FALSE(back.corrupt);
    EXPECT_EQ(back.account, e.account);
    EXPECT_EQ(back.protocol, e.protocol);
    ASSERT_EQ(back.changes.size(), 1u);
    EXPECT_EQ(back.changes[0].project, e.changes[0].project);
    EXPECT_EQ(back.changes[0].task, e.changes[0].task);

    EditLogEntry other = e;
    other.protocol = "/share/other.wlg";
    other.backup = "../../escape";  // never a way out of the backup folder
    const EditHistory history(data_.Path());
    // Four lines go in: a good one, garbage, one for another protocol with a path as its backup
    // name, and the good one again.
    WriteBytes(history.LogPath(), line + "garbage;;\n" + FormatEditLogLine(other) + line);
    std::vector<EditLogEntry> log;
    ASSERT_TRUE(history.ReadLog(e.protocol, log));
    // All four come back although the third names another protocol. Its backup name makes it
    // corrupt, and corrupt lines are listed rather than filtered out.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_FALSE(log[0].corrupt);
    EXPECT_TRUE(log[1].corrupt);
    EXPECT_TRUE(log[2].corrupt);
    EXPECT_FALSE(log[3].corrupt);
    const std::string shown = FormatEditLogForPerson(log);
    EXPECT_NE(shown.find(std::string("Испорченная строка журнала: "_w) + "garbage;;"), std::string::npos);
}

TEST_F(EditHistoryTest, BackupsAreKeptWithinTheLimits) {
    const EditHistory history(data_.Path());
    const TimeValue now = Local(2024, 6, 1, 12, 0);
    std::string name, message;
    // 91 days old is just past the 90-day limit and 89 days, below, is just within it.
    ASSERT_TRUE(history.KeepBackup(path_, "old", now - 91 * 86400, name, message)) << message;
    ASSERT_TRUE(history.KeepBackup(path_, "recent", now - 89 * 86400, name, message)) << message;
    // Three backups share one moment, so their names must differ or they would overwrite each
    // other and the count would fall short.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(history.KeepBackup(path_, "x", now, name, message)) << message;
    auto count = [&] {
        std::size_t n = 0;
        for (const auto& item : std::filesystem::directory_iterator(history.BackupFolderOf(path_))) {
            (void)item;
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count(), 4u);  // the one older than 90 days is gone
    // These 60 come one second apart, too little to push the 89-day-old backup over the age limit.
    // Without the limit on number, 64 files would remain.
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(history.KeepBackup(path_, "y", now + 1 + i, name, message));
    EXPECT_EQ(count(), kBackupsKeptPerProtocol);
}

}  // namespace
}  // namespace kavus
