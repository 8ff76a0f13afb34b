/*
 * Follows a protocol file through viewing and editing, with scripted answers in place of message
 * boxes. EditProtocol asks its warning, loads the file, hands an editor to the callback and saves
 * when the callback returns true; after a failed save it runs the callback again with the same
 * edits. The tests use the callback to play both the supervisor and another program that touches
 * the file meanwhile. They then compare the outcome, the messages shown and the exact bytes left
 * on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ViewerTestSupport.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"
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

const std::string kUser("Иванов"_w);

// Fixtures are read as raw bytes, and KAVUS_TEST_DATA_DIR must be defined by the build.
std::string Fixture(const char* name) {
    return ReadBytes(std::string(KAVUS_TEST_DATA_DIR) + "/viewer/" + name);
}

// What the mixed fixture holds once presence marks and the bad line are gone,
// in time order: the 12-digit, five-field line comes first.
std::vector<ProtoRecord> MixedRecords() {
    // Loading keeps the project and task on the end of work. They are dropped only when such a
    // record is moved in the editor.
    return {Record(Activity, Local(2024, 3, 5, 8, 0), kUser, "Beta", "Plan", 0),
            Record(Activity, Local(2024, 3, 5, 9, 0), kUser, "Alpha", "Design", 3),
            Record(WorkFinished, Local(2024, 3, 5, 12, 0), kUser, "Alpha", "Design", 3)};
}

// The tests search for this text within the error report instead of comparing the whole report, so
// the wording around it may vary.
const std::string kBadLineMessage(std::string("неверный формат строки: неверное значение статуса: [9]"_w));

// The prompts start without answers, so a test that edits has to set its own before it calls
// EditProtocol.
class ProtocolViewingTest : public ::testing::Test {
protected:
    test::TempDir folder_;
    std::string path_ = folder_.File("user.wlg");
    ScriptedPrompts prompts_;
};

TEST_F(ProtocolViewingTest, ViewingShowsReadErrorsWithThePathAndDropsPresenceMarks) {
    WriteBytes(path_, Fixture("mixed.wlg"));
    std::vector<ProtoRecord> records;
    ASSERT_TRUE(LoadProtocolForViewing(path_, prompts_, records));
    EXPECT_EQ(records, MixedRecords());
    EXPECT_TRUE(prompts_.messages.empty());
    ASSERT_EQ(prompts_.texts.size(), 1u);
    EXPECT_EQ(prompts_.texts[0].caption, std::string("Ошибка при чтении протокола"_w));
    const std::string head =
        path_ + "\r\n" +
        std::string("В связи с внештатным завершением программы, при чтении протокола обнаружены ошибки"_w) +
        "\r\n";
    // The start is compared exactly, path line first, and the message for the bad line is then
    // looked for only after it.
    EXPECT_EQ(prompts_.texts[0].text.substr(0, head.size()), head);
    EXPECT_NE(prompts_.texts[0].text.find(kBadLineMessage, head.size()), std::string::npos);
}

TEST_F(ProtocolViewingTest, ViewingFilesWithoutRecordsAndMissingFiles) {
    // The list starts filled, so finding it empty shows that loading replaces old contents instead
    // of adding to them.
    std::vector<ProtoRecord> records = MixedRecords();
    WriteBytes(path_, "");
    ASSERT_TRUE(LoadProtocolForViewing(path_, prompts_, records));
    EXPECT_TRUE(records.empty());
    WriteBytes(path_, Fixture("presence_only.wlg"));
    ASSERT_TRUE(LoadProtocolForViewing(path_, prompts_, records));
    EXPECT_TRUE(records.empty());
    // A file without records is a normal result: neither a message nor an error report appears.
    EXPECT_TRUE(prompts_.messages.empty());
    EXPECT_TRUE(prompts_.texts.empty());

    const std::string missing = folder_.File("nobody.wlg");
    // Only a file that cannot be opened makes the load return false, with one error box that names
    // the path.
    EXPECT_FALSE(LoadProtocolForViewing(missing, prompts_, records));
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text, std::string("Не удалось открыть файл "_w) + missing);
    EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(prompts_.messages[0].buttons, MessageButtons::Ok);
}

TEST_F(ProtocolViewingTest, DecliningTheWarningReadsAndWritesNothing) {
    bool editorRan = false;
    // The assignment is also the return value, so the callback would confirm with true if it ever
    // ran.
    const auto editor = [&](ProtoEditor&) { return editorRan = true; };
    // A missing file proves that nothing is read: there is no error box.
    prompts_.answers = {MessageAnswer::No};
    EXPECT_EQ(EditProtocol(folder_.File("nobody.wlg"), kUser, prompts_, editor), EditOutcome::Declined);
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text,
              std::string("ВНИМАНИЕ! Редактирование протокола из супервайзера\r\n"
                          "может привести к нарушению работы программы NIVO.\r\n"
                          "Этой функцией следует пользоваться чрезвычайно осторожно.\r\n"
                          "Продолжить?"_w));
    EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(prompts_.messages[0].buttons, MessageButtons::YesNo);
    EXPECT_FALSE(editorRan);
    // Declining must not create the file either.
    EXPECT_FALSE(std::filesystem::exists(folder_.File("nobody.wlg")));

    prompts_.answers = {MessageAnswer::Yes};
    EXPECT_EQ(EditProtocol(folder_.File("nobody.wlg"), kUser, prompts_, editor), EditOutcome::LoadFailed);
    // The messages add up over both calls: the declined warning, the second warning and then the
    // error, at index 2.
    ASSERT_EQ(prompts_.messages.size(), 3u);
    EXPECT_EQ(prompts_.messages[2].text,
              std::string("Не удалось открыть файл "_w) + folder_.File("nobody.wlg"));
    EXPECT_EQ(prompts_.messages[2].icon, MessageIcon::Error);
    EXPECT_FALSE(editorRan);
}

// Confirming is enough to rewrite the file: presence marks and the bad line disappear even though
// no record was edited.
TEST_F(ProtocolViewingTest, ConfirmingWithoutChangesRewritesMarksAndBadLinesAway) {
    const std::string original = Fixture("mixed.wlg");
    WriteBytes(path_, original);

    // Leaving the editor without OK writes nothing.
    prompts_.answers = {MessageAnswer::Yes};
    EXPECT_EQ(EditProtocol(path_, kUser, prompts_, [](ProtoEditor&) { return false; }),
              EditOutcome::Cancelled);
    // Even the bad line and the marks stay, because a cancelled edit never reaches the save.
    EXPECT_EQ(ReadBytes(path_), original);

    // Fresh prompts drop the messages and error texts of the cancelled run, so the counts below
    // belong to the second run alone.
    prompts_ = ScriptedPrompts();
    prompts_.answers = {MessageAnswer::Yes};
    std::vector<ProtoRecord> seen;
    std::string seenUser;
    EXPECT_EQ(EditProtocol(path_, kUser, prompts_,
                           [&](ProtoEditor& editor) {
                               seen = editor.GetRecords();
                               seenUser = editor.GetUserName();
                               return true;
                           }),
              EditOutcome::Saved);
    // The editor receives the records already cleaned and in time order, the same ones that
    // viewing yields.
    EXPECT_EQ(seen, MixedRecords());
    EXPECT_EQ(seenUser, kUser);
    // The read errors are shown without the path this time.
    ASSERT_EQ(prompts_.texts.size(), 1u);
    EXPECT_EQ(prompts_.texts[0].caption, std::string("Ошибка при чтении протокола"_w));
    const std::string head =
        std::string("В связи с внештатным завершением программы, при чтении протокола обнаружены ошибки"_w) +
        "\r\n";
    EXPECT_EQ(prompts_.texts[0].text.substr(0, head.size()), head);
    EXPECT_NE(prompts_.texts[0].text.find(kBadLineMessage), std::string::npos);
    // Six fields, 14-digit stamps, time order; nothing but the warning was asked.
    EXPECT_EQ(ReadBytes(path_), Lines(MixedRecords()));
    // The single message is the warning; the successful save adds none.
    EXPECT_EQ(prompts_.messages.size(), 1u);
}

TEST_F(ProtocolViewingTest, EditsReachTheFileInTimeOrder) {
    WriteBytes(path_, Fixture("mixed.wlg"));
    prompts_.answers = {MessageAnswer::Yes};
    const TimeValue now = Local(2024, 3, 6, 0, 0);
    EXPECT_EQ(EditProtocol(path_, std::string("Петров"_w), prompts_,
                           [&](ProtoEditor& editor) {
                               // The 08:00 activity moves to 10:30; the end of work goes.
                               const ProtoRecord old = editor.TakeRecord(0);
                               std::string message;
                               EXPECT_EQ(editor.ApplyTimeChange(old, Local(2024, 3, 5, 0, 0), "10", "30", now,
                                                                message),
                                         1);
                               // With the moved record back at row 1, between 09:00 and 12:00, the
                               // end of work stands at row 2.
                               editor.DeleteRecords({2});
                               return true;
                           }),
              EditOutcome::Saved);
    // Only the moved record takes the name given to EditProtocol; the untouched one keeps its own
    // user.
    EXPECT_EQ(
        ReadBytes(path_),
        Lines({Record(Activity, Local(2024, 3, 5, 9, 0), kUser, "Alpha", "Design", 3),
               Record(Activity, Local(2024, 3, 5, 10, 30), std::string("Петров"_w), "Beta", "Plan", 0)}));
}

TEST_F(ProtocolViewingTest, AnEmptyResultLeavesAnEmptyFile) {
    struct Case {
        const char* name;
        const char* fixture;
        bool deleteAll;
    };
    const Case cases[] = {{"only presence marks", "presence_only.wlg", false},
                          {"every record deleted", "mixed.wlg", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path_, Fixture(c.fixture));
        // Each case asks the warning anew, so the answer is set again inside the loop.
        prompts_.answers = {MessageAnswer::Yes};
        EXPECT_EQ(EditProtocol(path_, kUser, prompts_,
                               [&](ProtoEditor& editor) {
                                   if (c.deleteAll) editor.DeleteRecords({0, 1, 2});
                                   // Returning true only for an empty list ties the check to the
                                   // outcome: leftover records would give Cancelled instead of
                                   // Saved.
                                   return editor.GetRecordCount() == 0;
                               }),
                  EditOutcome::Saved);
        ASSERT_TRUE(std::filesystem::exists(path_));
        // The file is emptied, not deleted.
        EXPECT_EQ(std::filesystem::file_size(path_), 0u);
    }
}

TEST_F(ProtocolViewingTest, LinesAppendedWhileEditingAreKept) {
    WriteBytes(path_, Fixture("mixed.wlg"));
    // The client goes on writing while the supervisor edits.
    const std::string appended = "1;20240305130000;" + kUser + ";Gamma;Review;1;\r\n";
    prompts_.answers = {MessageAnswer::Yes};
    EXPECT_EQ(EditProtocol(path_, kUser, prompts_,
                           [&](ProtoEditor& editor) {
                               editor.DeleteRecords({0});
                               // The append falls between the load and the save, just when the
                               // editor's copy is already out of date.
                               AppendBytes(path_, appended);
                               return true;
                           }),
              EditOutcome::Saved);
    std::vector<ProtoRecord> expected = MixedRecords();
    expected.erase(expected.begin());
    // The new line is kept as its exact bytes after the edited records, without passing through
    // the editor.
    EXPECT_EQ(ReadBytes(path_), Lines(expected) + appended);
}

// Appended lines can be carried over, but when the loaded part itself has been replaced the save
// must refuse, or it would wipe out the other writer's work.
TEST_F(ProtocolViewingTest, AFailedSaveSaysWhyAndLeavesTheFileAlone) {
    WriteBytes(path_, Fixture("mixed.wlg"));
    // Someone rewrites the protocol (not just appends) while the editor is open.
    const std::string replaced = "1;20240305070000;" + kUser + ";Other;Work;1;\r\n";
    prompts_.answers = {MessageAnswer::Yes};
    int runs = 0;
    EXPECT_EQ(EditProtocol(path_, kUser, prompts_,
                           [&](ProtoEditor&) {
                               // Given back after the failed save, the editor
                               // is closed without OK.
                               if (++runs > 1) return false;
                               // The new contents do not begin with what was loaded, and that is
                               // what tells a rewrite from an append.
                               WriteBytes(path_, replaced);
                               return true;
                           }),
              EditOutcome::SaveFailed);
    // One run led to the failed save and one followed it. Closing the second without OK ends the
    // loop with SaveFailed.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(ReadBytes(path_), replaced);
    // The warning comes first and is not repeated for the second run; the other message explains
    // the failed save.
    ASSERT_EQ(prompts_.messages.size(), 2u);
    EXPECT_FALSE(prompts_.messages[1].text.empty());
    EXPECT_EQ(prompts_.messages[1].icon, MessageIcon::Warning);
    EXPECT_EQ(prompts_.messages[1].buttons, MessageButtons::Ok);
}

TEST_F(ProtocolViewingTest, AFailedSaveGivesTheEditsBackToConfirmAgain) {
    WriteBytes(path_, Fixture("mixed.wlg"));
    // While the supervisor edits, the protocol is out of reach for a moment
    // (here: another object stands under its name); then it is back.
    const std::string away = path_ + ".away";
    // One answer covers both runs, since the warning is asked only once for each call of
    // EditProtocol.
    prompts_.answers = {MessageAnswer::Yes};
    std::vector<std::size_t> counts;
    EXPECT_EQ(EditProtocol(path_, kUser, prompts_,
                           [&](ProtoEditor& editor) {
                               counts.push_back(editor.GetRecordCount());
                               if (counts.size() == 1) {
                                   editor.DeleteRecords({0});
                                   std::filesystem::rename(path_, away);
                                   // A folder under the protocol's name makes the save fail while
                                   // the real file waits, unchanged, under its other name.
                                   std::filesystem::create_directory(path_);
                               } else {
                                   // The empty folder has to go first so that the file can take
                                   // its name back before the second save.
                                   std::filesystem::remove(path_);
                                   std::filesystem::rename(away, path_);
                               }
                               return true;
                           }),
              EditOutcome::Saved);
    // The second run had the edit of the first, and the save wrote it.
    EXPECT_EQ(counts, (std::vector<std::size_t>{MixedRecords().size(), MixedRecords().size() - 1}));
    std::vector<ProtoRecord> expected = MixedRecords();
    expected.erase(expected.begin());
    // The file that came back still has the contents that were loaded, so the second save goes
    // through and drops the 08:00 record.
    EXPECT_EQ(ReadBytes(path_), Lines(expected));
    ASSERT_EQ(prompts_.messages.size(), 2u);  // the warning before, the failure between
    EXPECT_EQ(prompts_.messages[1].icon, MessageIcon::Warning);
}

// Both captions end with the user's name, given in the same encoding as the fixed text.
TEST(ViewerTexts, Captions) {
    EXPECT_EQ(ViewerCaption(kUser), std::string("Просмотр протокола пользователя: Иванов"_w));
    EXPECT_EQ(EditorCaption(kUser), std::string("Редактирование протокола пользователя: Иванов"_w));
}

}  // namespace
}  // namespace kavus
