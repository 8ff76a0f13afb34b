/*
 * Tests ProtoEditor in memory, without files or prompts. A time change takes two steps: TakeRecord
 * removes the row, then ApplyTimeChange either inserts the changed record at its place in time
 * order or returns -1 with a message, after which PutBack can return the old one. The tests follow
 * that path through text input, future times, daylight saving days and equal times. The rest cover
 * deleting many rows at once, with an observer that logs the blocks, and indices beyond the list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ViewerTestSupport.h"
#include "platform/Text1251.h"
#include "viewer/ProtoEditor.h"

namespace kavus {
namespace {

using test::Local;
using test::Record;

// Where the order of rows matters, the tests give the records distinct task names, so this list
// shows the order at a glance.
std::vector<std::string> Tasks(const ProtoEditor& editor) {
    std::vector<std::string> tasks;
    for (const ProtoRecord& r : editor.GetRecords()) tasks.push_back(r.task);
    return tasks;
}

// The default user differs from the "U" that most records carry, so a record rewritten by the
// editor can be told from an untouched one. Filling the list this way leaves the editor
// unmodified, which later checks depend on.
ProtoEditor EditorWith(const std::vector<ProtoRecord>& records, std::string user = "Editor") {
    ProtoEditor editor(std::move(user));
    for (const ProtoRecord& r : records) editor.AddRecord(r);
    return editor;
}

TEST(ProtoEditorTimeChange, HourAndMinuteTexts) {
    const std::string hourMessage("Час не может быть меньше 0 и больше 23"_w);
    const std::string minuteMessage("Минута не может быть меньше 0 и больше 60"_w);
    struct Case {
        const char* name;
        const char* hour;
        const char* minute;
        int wantHour;  // -1: rejected with message
        int wantMinute;
        std::string message;
    };
    // The texts are read leniently: blanks are skipped, reading stops at the first character that
    // is no digit, and no digits at all give 0. Only the resulting number is checked for range, so
    // "5x" passes as 5 while "24" fails as an hour.
    const Case cases[] = {
        {"plain", "7", "30", 7, 30, ""},
        {"blanks around", " 7 ", "\t30 ", 7, 30, ""},
        {"leading zero", "07", "05", 7, 5, ""},
        {"letters give zero", "abc", "abc", 0, 0, ""},
        {"empty gives zero", "", "", 0, 0, ""},
        {"digits then letters", "7", "5x", 7, 5, ""},
        {"upper bounds", "23", "59", 23, 59, ""},
        {"hour below range", "-1", "0", -1, 0, hourMessage},
        {"hour above range", "24", "0", -1, 0, hourMessage},
        {"minute 60", "7", "60", -1, 0, minuteMessage},
        {"minute below range", "7", "-1", -1, 0, minuteMessage},
        {"hour checked first", "24", "60", -1, 0, hourMessage},
    };
    const TimeValue now = Local(2024, 3, 5, 18, 0);
    // The picker was last set to another day, with seconds: only its date counts.
    const TimeValue picker = Local(2024, 3, 4, 15, 45, 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtoEditor editor = EditorWith({Record(Activity, Local(2024, 3, 5, 9, 0), "U", "P", "a", 1),
                                         Record(Activity, Local(2024, 3, 5, 10, 0), "U", "P", "b", 1),
                                         Record(Activity, Local(2024, 3, 5, 11, 0), "U", "P", "c", 1)});
        // Taking a row out does not by itself mark the editor as modified; the rejected cases
        // below check this.
        const ProtoRecord old = editor.TakeRecord(1);
        // The old text shows that an accepted change clears the message and does not merely leave
        // it alone.
        std::string message = "stale";
        const long index = editor.ApplyTimeChange(old, picker, c.hour, c.minute, now, message);
        if (c.wantHour < 0) {
            EXPECT_EQ(index, -1);
            EXPECT_EQ(message, c.message);
            EXPECT_FALSE(editor.IsModified());
            // A rejected change does not put the record back: 2 of the 3 rows remain, and
            // returning the old one with PutBack is up to the caller.
            EXPECT_EQ(editor.GetRecordCount(), 2u);
            continue;
        }
        ASSERT_EQ(index, 0);  // the day before every other record
        EXPECT_TRUE(message.empty());
        EXPECT_TRUE(editor.IsModified());
        // The date comes from the picker, 4 March, and the clock time from the texts. The picker's
        // 15:45:12 is dropped, seconds included.
        EXPECT_EQ(editor.GetRecord(0).time, Local(2024, 3, 4, c.wantHour, c.wantMinute, 0));
        EXPECT_EQ(Tasks(editor), (std::vector<std::string>{"b", "a", "c"}));
    }
}

// A moved activity keeps its project, task and number, while a moved end of work loses them. Both
// take the editor's user name in place of the old one.
TEST(ProtoEditorTimeChange, MovedRecordKeepsWhatItsStatusCarries) {
    const TimeValue now = Local(2024, 3, 5, 18, 0);
    const TimeValue day = Local(2024, 3, 5, 12, 0);

    ProtoEditor editor =
        EditorWith({Record(Activity, Local(2024, 3, 5, 9, 0), "Old", "Alpha", "Design", 3),
                    Record(WorkFinished, Local(2024, 3, 5, 10, 0), "Old", "Beta", "Test", 4)},
                   "Editor");
    std::string message;
    const ProtoRecord activity = editor.TakeRecord(0);
    ASSERT_EQ(editor.ApplyTimeChange(activity, day, "8", "15", now, message), 0) << message;
    EXPECT_EQ(editor.GetRecord(0),
              Record(Activity, Local(2024, 3, 5, 8, 15), "Editor", "Alpha", "Design", 3));

    // The activity is back at row 0 by now, so the end of work is at row 1 again. At 17:00 it
    // still sorts after 08:15 and returns there.
    const ProtoRecord finished = editor.TakeRecord(1);
    ASSERT_EQ(editor.ApplyTimeChange(finished, day, "17", "0", now, message), 1) << message;
    EXPECT_EQ(editor.GetRecord(1), Record(WorkFinished, Local(2024, 3, 5, 17, 0), "Editor", "", "", 0));
    // With no project or task left, the column shows the text for the status instead.
    EXPECT_EQ(editor.GetRecord(1).GetColumnText(3), std::string("Работа завершена"_w));
}

TEST(ProtoEditorTimeChange, StartAfterNowIsRejectedAndPutBackRestoresTheList) {
    const std::vector<ProtoRecord> records = {Record(Activity, Local(2024, 3, 5, 9, 0), "U", "P", "a", 1),
                                              Record(Activity, Local(2024, 3, 5, 10, 0), "U", "P", "b", 1)};
    const TimeValue now = Local(2024, 3, 5, 18, 0);
    const TimeValue today = Local(2024, 3, 5, 7, 0);
    std::string message;

    ProtoEditor editor = EditorWith(records);
    ProtoRecord old = editor.TakeRecord(0);
    // 18:01 is one minute past now, the closest that hour and minute texts can come to it from
    // above.
    EXPECT_EQ(editor.ApplyTimeChange(old, today, "18", "1", now, message), -1);
    EXPECT_EQ(message, std::string("Время начала больше текущего"_w));
    // Tomorrow's date at an earlier clock time is in the future as well.
    EXPECT_EQ(editor.ApplyTimeChange(old, Local(2024, 3, 6, 7, 0), "1", "0", now, message), -1);
    EXPECT_EQ(message, std::string("Время начала больше текущего"_w));
    // The record goes back to the row it was taken from, and since nothing has changed the editor
    // stays unmodified.
    editor.PutBack(0, old);
    EXPECT_EQ(editor.GetRecords(), records);
    EXPECT_FALSE(editor.IsModified());

    // The current second itself is not in the future.
    old = editor.TakeRecord(0);
    EXPECT_EQ(editor.ApplyTimeChange(old, today, "18", "0", now, message), 1) << message;
    // The comparison with now is strict: a start equal to it is accepted.
    EXPECT_EQ(editor.GetRecord(1).time, now);
}

TEST(ProtoEditorTimeChange, LocalClockTimeOnDaylightSavingChangeDays) {
    // The zone is fixed because the test needs known change days: Berlin goes forward on 31 March
    // 2024 and back on 27 October 2024.
    const test::ScopedZone zone("Europe/Berlin");
    struct Case {
        const char* name;
        LocalFields picker;  // the value the picker was last set to
        int hour;
        int minute;
        const char* want;  // local time of the new start
    };
    // Shifting the picker's value by the difference of the clock readings
    // would land an hour off in each of these.
    const Case cases[] = {
        {"spring, picker before the change", {2024, 3, 31, 1, 30, 15}, 10, 0, "2024-03-31 10:00:00"},
        {"spring, picker after the change", {2024, 3, 31, 12, 0, 0}, 1, 5, "2024-03-31 01:05:00"},
        {"autumn, picker before the change", {2024, 10, 27, 1, 0, 0}, 12, 30, "2024-10-27 12:30:00"},
        {"autumn, picker after the change", {2024, 10, 27, 20, 0, 0}, 0, 45, "2024-10-27 00:45:00"},
    };
    // Later than all the cases, so none is refused as a future start.
    const TimeValue now = Local(2025, 1, 1, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimeValue picker = 0;
        ASSERT_TRUE(FromLocalFields(c.picker, picker));
        // The only record is taken out, so the changed one goes into an empty list and its index
        // is 0.
        ProtoEditor editor = EditorWith({Record(Activity, Local(2024, 1, 1, 9, 0), "U", "P", "T", 1)});
        const ProtoRecord old = editor.TakeRecord(0);
        std::string message;
        ASSERT_EQ(editor.ApplyTimeChange(old, picker, std::to_string(c.hour), std::to_string(c.minute), now,
                                         message),
                  0)
            << message;
        EXPECT_EQ(FormatLocalTime(editor.GetRecord(0).time, "%Y-%m-%d %H:%M:%S"), c.want);
    }
}

TEST(ProtoEditorInsertion, IndexRule) {
    const TimeValue t9 = Local(2024, 3, 5, 9, 0), t10 = Local(2024, 3, 5, 10, 0),
                    t11 = Local(2024, 3, 5, 11, 0);
    const std::vector<ProtoRecord> list = {
        Record(Activity, t9, "U", "P", "T", 1), Record(Activity, t10, "U", "P", "T", 1),
        Record(Activity, t10, "U", "P", "T", 1), Record(Activity, t11, "U", "P", "T", 1)};
    struct Case {
        const char* name;
        TimeValue time;
        std::size_t want;
    };
    // A time equal to the first record's goes before it, but one equal to a later record's goes
    // after all of that time. Here 10:00 stands at rows 1 and 2, so the answer is 3.
    const Case cases[] = {
        {"before the first", t9 - 60, 0},   {"equal to the first", t9, 0}, {"between", t9 + 60, 1},
        {"equal to a middle pair", t10, 3}, {"equal to the last", t11, 4}, {"after the last", t11 + 60, 4},
    };
    EXPECT_EQ(FindInsertionIndex({}, t10), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindInsertionIndex(list, c.time), c.want);
    }
}

TEST(ProtoEditorInsertion, MovesToTheTimesOfOtherRecords) {
    const std::vector<ProtoRecord> list = {Record(Activity, Local(2024, 3, 5, 9, 0), "U", "P", "a", 1),
                                           Record(Activity, Local(2024, 3, 5, 10, 0), "U", "P", "b", 1),
                                           Record(Activity, Local(2024, 3, 5, 10, 0), "U", "P", "c", 1),
                                           Record(Activity, Local(2024, 3, 5, 11, 0), "U", "P", "d", 1),
                                           Record(Activity, Local(2024, 3, 5, 12, 0), "U", "P", "e", 1)};
    struct Case {
        const char* name;
        std::size_t moved;
        const char* hour;
        long wantIndex;
        std::vector<std::string> wantOrder;
    };
    // The index counts rows after the moved record has been taken out. Moving "b" to 12:00 leaves
    // a, c, d, e; the time equals that of "e" in row 3, so "b" lands in row 4.
    const Case cases[] = {
        {"to the first record's time: first", 4, "9", 0, {"e", "a", "b", "c", "d"}},
        {"to a middle pair's time: after both", 4, "10", 3, {"a", "b", "c", "e", "d"}},
        // Taken out first, "a" leaves "b" at the head; equal to the head goes before it.
        {"to the time of the new first record: first", 0, "10", 0, {"a", "b", "c", "d", "e"}},
        {"to the last record's time: last", 1, "12", 4, {"a", "c", "d", "e", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtoEditor editor = EditorWith(list);
        const ProtoRecord old = editor.TakeRecord(c.moved);
        std::string message;
        // Now is the following midnight, so no hour in the table counts as the future.
        EXPECT_EQ(editor.ApplyTimeChange(old, Local(2024, 3, 5, 0, 0), c.hour, "0", Local(2024, 3, 6, 0, 0),
                                         message),
                  c.wantIndex);
        EXPECT_EQ(Tasks(editor), c.wantOrder);
    }
}

// Remembers what the list looked like whenever it was told about a removal.
class RemovalLog final : public RecordListObserver {
public:
    explicit RemovalLog(const ProtoEditor& editor) : editor_(editor) {}
    void BeforeInsert(std::size_t) override {}
    void AfterInsert() override {}
    // The call comes while the rows are still in the list, so the block must fit within the
    // current count. That count is stored to show how far the deletion had got.
    void BeforeRemove(std::size_t first, std::size_t count) override {
        ASSERT_LE(first + count, editor_.GetRecordCount());
        calls.push_back({first, count, editor_.GetRecordCount()});
    }
    void AfterRemove() override { ++afterCalls; }
    struct Call {
        std::size_t first, count, sizeBefore;
        // Comparing and finding a mismatch between whole vectors of calls needs equality for Call.
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    int afterCalls = 0;

private:
    // The log reads the count through this reference, so the editor must outlive it.
    const ProtoEditor& editor_;
};

TEST(ProtoEditorDelete, SeveralRowsFromTheHighestDown) {
    std::vector<ProtoRecord> list;
    for (int i = 0; i < 7; ++i)
        list.push_back(Record(Activity, Local(2024, 3, 5, 9 + i, 0), "U", "P", std::to_string(i), 1));
    ProtoEditor editor = EditorWith(list);
    RemovalLog log(editor);
    editor.SetObserver(&log);

    // An empty selection must not mark the editor as modified.
    editor.DeleteRecords({});
    EXPECT_FALSE(editor.IsModified());

    // Any order, a duplicate, an index beyond the list.
    editor.DeleteRecords({0, 5, 2, 4, 4, 99});
    EXPECT_EQ(Tasks(editor), (std::vector<std::string>{"1", "3", "6"}));
    EXPECT_TRUE(editor.IsModified());
    // Neighbours 4 and 5 go together, then 2, then 0.
    EXPECT_EQ(log.calls, (std::vector<RemovalLog::Call>{{4, 2, 7}, {2, 1, 5}, {0, 1, 4}}));
    // One closing call for each block, not for each row: four rows went in three blocks.
    EXPECT_EQ(log.afterCalls, 3);
}

// Compares the deletion in blocks with a plain one-by-one deletion over 200 generated lists.
TEST(ProtoEditorDelete, SameAsRemovingOneByOne) {
    // The fixed seed makes every run try the same lists, so a failing trial number can be
    // reproduced.
    std::mt19937 random(20240305);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t size = random() % 40;
        std::vector<ProtoRecord> list;
        for (std::size_t i = 0; i < size; ++i)
            list.push_back(Record(Activity, static_cast<TimeValue>(i), "U", "P", std::to_string(i), 1));
        std::vector<std::size_t> indices(random() % 50);
        // Values run up to size + 2, so some may point beyond the end. Adding 3 also keeps the
        // divisor above zero for an empty list.
        for (std::size_t& index : indices) index = random() % (size + 3);

        // The plain way: one row at a time from the highest index down.
        std::vector<std::size_t> sorted = indices;
        // Going from the highest index down, each removal leaves the lower indices valid. Sorting
        // also brings duplicates together, which unique needs in order to drop them.
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        std::vector<ProtoRecord> expected = list;
        for (std::size_t index : sorted) {
            if (index < expected.size())
                expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(index));
        }

        ProtoEditor editor = EditorWith(list);
        editor.DeleteRecords(indices);
        ASSERT_EQ(editor.GetRecords(), expected) << "trial " << trial;
    }
}

// An index beyond the list yields a default record and changes neither the rows nor the modified
// state.
TEST(ProtoEditor, RecordAccessBeyondTheList) {
    ProtoEditor editor = EditorWith({Record(Activity, Local(2024, 3, 5, 9, 0), "U", "P", "T", 1)});
    EXPECT_EQ(editor.GetRecord(1), ProtoRecord{});
    EXPECT_EQ(editor.TakeRecord(5), ProtoRecord{});
    EXPECT_EQ(editor.GetRecordCount(), 1u);
    EXPECT_FALSE(editor.IsModified());
}

}  // namespace
}  // namespace kavus
