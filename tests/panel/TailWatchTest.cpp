// A row refreshed from what it kept of its protocol shows exactly what a row
// read from scratch shows, while the protocol grows, is rewritten, cut, and
// the day changes; and it reads only what changed.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>

#include "PanelTestSupport.h"
#include "common/PlainTailLoad.h"
#include "panel/UserEntry.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "protocol/ProtocolRead.h"

namespace kavus {
namespace {

using test::Local;
using test::Record;

std::array<std::string, 5> Cells(const UserEntry& e) {
    return {e.userName, std::to_string(e.workStart), e.projectText, std::to_string(e.projectStart),
            e.taskText};
}

// Protocol lines from a seeded generator: every status, users that are
// sometimes missing, projects and tasks that repeat so that runs form, now
// and then a damaged, blank, quoted or long line, and, when asked, times
// that go back.
class LineMaker {
public:
    LineMaker(unsigned seed, bool disorder) : random_(seed), disorder_(disorder) {}

    std::string Line(TimeValue& t) {
        t += Pick(0, 9) == 0 ? 0 : Pick(20, 900);
        if (disorder_ && Pick(0, 15) == 0) t -= Pick(60, 4000);
        switch (Pick(0, 40)) {
            case 0:
                return "garbage;line\r\n";
            case 1:
                return "   \r\n";
            case 2:
                return "1;20240305;U\r\n";
            default:
                break;
        }
        const int s = Pick(0, 19);
        const std::int32_t status = s < 12 ? Activity : (s < 17 ? Presence : WorkFinished);
        static const char* const users[] = {"U", "U", "U", "", "V"};
        static const char* const projects[] = {"A", "A", "B", "", "\"Q;x\""};
        static const char* const tasks[] = {"T1", "T2", "", "T1"};
        ProtoRecord r = Record(status, t, users[Pick(0, 4)], projects[Pick(0, 4)], tasks[Pick(0, 3)]);
        if (Pick(0, 30) == 0) r.task = r.task + std::string(static_cast<std::size_t>(Pick(100, 3000)), 'x');
        return r.FormatLine();
    }

    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

private:
    std::mt19937 random_;
    bool disorder_;
};

// The row as a fresh read makes it: the plain growing-window load and the
// state rules, starting from the same previous row.
std::array<std::string, 5> FreshRow(const std::string& path, const UserEntry& previous, bool& readable) {
    UserEntry fresh(path);
    fresh.userName = previous.userName;
    fresh.projectText = previous.projectText;
    fresh.taskText = previous.taskText;
    fresh.workStart = previous.workStart;
    fresh.projectStart = previous.projectStart;
    CLogParser parser;
    std::string errors;
    int passes = 0;
    readable = test::PlainLoadProtocolTail(parser, path, errors, passes);
    if (readable) DeriveCurrentState(parser.records, fresh);
    return Cells(fresh);
}

// Gives the file a modification time of its own, as a write a moment later would.
void Touch(const std::string& path, int step) {
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(step + 1));
}

TEST(RowFold, SumsJoinedAtAnyPointGiveTheRowOfTheWhole) {
    FixedClock clock(Local(2024, 3, 5, 12, 0));
    ScopedClock use(clock);
    const RowClock rowClock = CurrentRowClock();
    std::mt19937 random(7);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int round = 0; round < 300; ++round) {
        std::vector<ProtoRecord> records;
        TimeValue t = Local(2024, 3, 4, 23, 0) + pick(0, 7200);
        const int count = pick(0, 14);
        for (int i = 0; i < count; ++i) {
            static const std::int32_t statuses[] = {Activity, Activity, Presence, WorkFinished};
            static const char* const names[] = {"", "A", "B"};
            t += pick(-600, 1200);
            records.push_back(
                Record(statuses[pick(0, 3)], t, names[pick(0, 2)], names[pick(0, 2)], names[pick(0, 2)]));
        }
        UserEntry whole("p");
        DeriveCurrentState(records, rowClock, whole);
        for (std::size_t a = 0; a <= records.size(); ++a) {
            for (std::size_t b = a; b <= records.size(); ++b) {
                RowFold parts[3];
                for (std::size_t i = 0; i < records.size(); ++i)
                    parts[i < a ? 0 : (i < b ? 1 : 2)].Add(records[i], rowClock.todayStart);
                parts[1].Append(parts[2]);
                parts[0].Append(parts[1]);
                UserEntry joined("p");
                parts[0].Derive(rowClock, joined);
                ASSERT_EQ(Cells(joined), Cells(whole)) << round << " split at " << a << ", " << b;
            }
        }
    }
}

TEST(TailWatch, RowsEqualFreshReadsWhileProtocolsGrowAndChange) {
    test::TempDir folder;
    const std::string path = folder.File("p.wlg");
    int appended = 0, unchanged = 0, tails = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        LineMaker maker(seed, seed % 4 == 0);
        FixedClock clock(Local(2024, 3, 5, 9, 0));
        ScopedClock use(clock);
        test::SilenceGuard silence(seed % 3 == 0 ? 40 : 0);

        // Yesterday's evening, long enough for several windows, sometimes
        // missing; it may end in a line not yet finished.
        std::string content;
        TimeValue t = Local(2024, 3, 4, 16, 0) + maker.Pick(0, 3600);
        const int yesterday = maker.Pick(0, 3) == 0 ? 0 : maker.Pick(1, 900);
        for (int i = 0; i < yesterday; ++i) content += maker.Line(t);
        t = std::max(t, Local(2024, 3, 5, 0, 0));
        test::WriteBytes(path, content);

        UserEntry entry(path);
        std::string pending;  // the rest of a line written in two pieces
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE(step);
            const int action = maker.Pick(0, 99);
            if (action < 60) {
                std::string more = pending;
                pending.clear();
                const int lines = maker.Pick(0, 40);
                for (int i = 0; i < lines; ++i) more += maker.Line(t);
                if (maker.Pick(0, 5) == 0) {
                    const std::string last = maker.Line(t);
                    const auto cut =
                        static_cast<std::size_t>(maker.Pick(1, static_cast<int>(last.size()) - 1));
                    more += last.substr(0, cut);
                    pending = last.substr(cut);
                }
                test::AppendBytes(path, more);
            } else if (action < 64) {
                // A record from before today arrives late.
                TimeValue old = Local(2024, 3, 4, 22, 0);
                test::AppendBytes(path, pending + maker.Line(old));
                pending.clear();
            } else if (action < 68) {
                // Rewritten shorter, as an edit would.
                std::string bytes = test::ReadBytes(path);
                bytes.resize(bytes.size() * static_cast<std::size_t>(maker.Pick(50, 99)) / 100);
                test::WriteBytes(path, bytes);
                pending.clear();
                Touch(path, step);
            } else if (action < 72) {
                // Rewritten in place to the same length: a name changed.
                std::string bytes = test::ReadBytes(path);
                const std::size_t at = bytes.rfind('A');
                if (at != std::string::npos) bytes[at] = 'B';
                test::WriteBytes(path, bytes);
                Touch(path, step);
            } else if (action < 74) {
                // A NUL run left by a crash, then lines again.
                test::AppendBytes(path, pending + std::string(5, '\0') + maker.Line(t));
                pending.clear();
            } else if (action < 78) {
                clock.Advance(maker.Pick(1, 3) * 3600);  // a new day now and then
            }
            clock.Advance(maker.Pick(0, 300));

            UserEntry before = entry;
            // Without a rollback copy in the folder, as the listing tells
            // most refreshes, or as a row alone sees it.
            RowClock rowClock = CurrentRowClock();
            rowClock.copiesInFolder = step % 2 == 0;
            const bool read = entry.Refresh(rowClock);
            bool readable = false;
            const std::array<std::string, 5> fresh = FreshRow(path, before, readable);
            ASSERT_EQ(read, readable);
            if (readable) {
                ASSERT_EQ(Cells(entry), fresh) << "read as " << static_cast<int>(entry.watch->LastHow());
            }
            switch (entry.watch->LastHow()) {
                case TailWatch::How::Appended:
                    ++appended;
                    break;
                case TailWatch::How::Nothing:
                    ++unchanged;
                    break;
                case TailWatch::How::Tail:
                    ++tails;
                    break;
                case TailWatch::How::Fallback:
                    break;
            }
        }
    }
    // The ways that read little were taken, not only the full reads.
    EXPECT_GT(appended, 300);
    EXPECT_GT(unchanged, 100);
    EXPECT_GT(tails, 100);
}

TEST(TailWatch, ReadsNothingWhenUnchangedAndOnlyTheAppendedBytesWhenGrown) {
    test::TempDir folder;
    FixedClock clock(Local(2024, 3, 5, 14, 0));
    ScopedClock use(clock);
    std::string content;
    TimeValue t = Local(2024, 3, 4, 9, 0);
    for (int i = 0; i < 2000; ++i, t += 30) content += Record(Activity, t, "U", "A", "T").FormatLine();
    const std::string path = folder.Write("p.wlg", content);

    UserEntry entry(path);
    ASSERT_TRUE(entry.Refresh(CurrentRowClock()));
    EXPECT_EQ(entry.watch->LastHow(), TailWatch::How::Tail);
    EXPECT_LE(entry.watch->BytesRead(), 3 * TailStep);

    ASSERT_TRUE(entry.Refresh(CurrentRowClock()));
    EXPECT_EQ(entry.watch->LastHow(), TailWatch::How::Nothing);
    EXPECT_EQ(entry.watch->BytesRead(), 0u);

    const std::string more = Record(Activity, Local(2024, 3, 5, 13, 0), "U", "B", "T").FormatLine();
    test::AppendBytes(path, more);
    ASSERT_TRUE(entry.Refresh(CurrentRowClock()));
    EXPECT_EQ(entry.watch->LastHow(), TailWatch::How::Appended);
    EXPECT_LE(entry.watch->BytesRead(), more.size() + 1024);
    EXPECT_EQ(entry.projectText, "B");
    EXPECT_EQ(entry.projectStart, Local(2024, 3, 5, 13, 0));

    // The viewer's close reads everything anew.
    ASSERT_TRUE(entry.Reload());
    EXPECT_EQ(entry.watch->LastHow(), TailWatch::How::Tail);
}

// What only the plain tail load can follow is read again only when the
// protocol changed, and never while a rollback copy lies in the folder.
TEST(TailWatch, APlainLoadIsReadAgainOnlyWhenTheProtocolChanged) {
    test::TempDir folder;
    FixedClock clock(Local(2024, 3, 5, 14, 0));
    ScopedClock use(clock);
    const std::string yesterday = Record(Activity, Local(2024, 3, 4, 17, 0), "U", "A", "T").FormatLine();
    const std::string today = Record(Activity, Local(2024, 3, 5, 9, 0), "U", "B", "T").FormatLine();
    const std::string earlier = Record(Activity, Local(2024, 3, 5, 8, 0), "U", "C", "T").FormatLine();
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"a run of NUL bytes", yesterday + std::string(30000, '\0') + today},
        {"today's part out of time order, in a file longer than a window",
         [&] {
             std::string lines;
             while (lines.size() < 2 * TailStep) lines += yesterday;
             return lines + today + earlier;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("p.wlg", c.content);
        RowClock none = CurrentRowClock();
        none.copiesInFolder = false;
        UserEntry entry(path);
        ASSERT_TRUE(entry.Refresh(none));
        EXPECT_EQ(entry.watch->LastHow(), TailWatch::How::Fallback);
        const std::array<std::string, 5> first = Cells(entry);

        ASSERT_TRUE(entry.Refresh(none));
        EXPECT_EQ(entry.watch->LastHow(), TailWatch::How::Nothing);
        EXPECT_EQ(entry.watch->BytesRead(), 0u);
        EXPECT_EQ(Cells(entry), first);
        FileStamp stamp;
        ASSERT_TRUE(ProtocolStamp(path, stamp));
        EXPECT_TRUE(entry.RefreshIfUnchanged(none, stamp));

        RowClock copies = CurrentRowClock();
        copies.copiesInFolder = true;
        ASSERT_TRUE(entry.Refresh(copies));
        EXPECT_EQ(entry.watch->LastHow(), TailWatch::How::Fallback);

        // Changed: appended, then rewritten to the same length.
        test::AppendBytes(path, Record(Activity, Local(2024, 3, 5, 13, 0), "U", "D", "T").FormatLine());
        for (int change = 0; change < 2; ++change) {
            ASSERT_TRUE(entry.Refresh(none));
            ASSERT_TRUE(entry.Refresh(none));
            EXPECT_EQ(entry.watch->LastHow(), TailWatch::How::Nothing);
            bool readable = false;
            EXPECT_EQ(Cells(entry), FreshRow(path, entry, readable));
            if (change == 0) {
                std::string bytes = test::ReadBytes(path);
                bytes[bytes.rfind('D')] = 'E';
                test::WriteBytes(path, bytes);
                Touch(path, change);
            }
        }
    }
}

TEST(TailWatch, AProtocolAllOfTodayIsFollowedInBoundedMemory) {
    // Every record of today is in the loaded part, yet the watch keeps only
    // sums of them: a long run of one project still shows its first record.
    test::TempDir folder;
    FixedClock clock(Local(2024, 3, 5, 23, 0));
    ScopedClock use(clock);
    std::string content;
    TimeValue t = Local(2024, 3, 5, 0, 0, 1);
    for (int i = 0; i < 60000; ++i)
        content += Record(i % 7 == 3 ? Presence : Activity, t + i / 4, "U", "A", "T").FormatLine();
    const std::string path = folder.Write("p.wlg", content);
    UserEntry entry(path);
    ASSERT_TRUE(entry.Refresh(CurrentRowClock()));
    EXPECT_EQ(entry.watch->LastHow(), TailWatch::How::Tail);
    EXPECT_EQ(entry.projectStart, t);
    EXPECT_EQ(entry.workStart, t);
    test::AppendBytes(path, Record(WorkFinished, Local(2024, 3, 5, 22, 0), "U", "A", "T").FormatLine());
    ASSERT_TRUE(entry.Refresh(CurrentRowClock()));
    EXPECT_EQ(entry.watch->LastHow(), TailWatch::How::Appended);
    EXPECT_EQ(entry.projectText, "Работа завершена"_w);
}

}  // namespace
}  // namespace kavus
