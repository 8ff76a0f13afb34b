#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PanelTestSupport.h"
#include "panel/UserEntryList.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "protocol/ProtocolRewrite.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kavus {
namespace {

using test::Local;
using test::Record;

std::string W(std::string_view cp1251) { return std::string(cp1251); }

std::vector<std::string> Column(const UserEntryList& list, int column) {
    std::vector<std::string> out;
    for (const UserEntry& e : list.entries) out.push_back(e.GetCellText(column));
    return out;
}

std::vector<std::string> Paths(const UserEntryList& list) {
    std::vector<std::string> out;
    for (const UserEntry& e : list.entries) out.push_back(e.protocolPath);
    return out;
}

class RefreshTest : public ::testing::Test {
protected:
    std::string Protocol(const std::string& name, const std::string& user, int hour) {
        return folder_.Write(name,
                             test::Lines({Record(Activity, Local(2024, 3, 5, hour, 0), user, "P", "T")}));
    }
    test::TempDir folder_;
    FixedClock clock_{Local(2024, 3, 5, 12, 0)};
    ScopedClock use_{clock_};
    test::SilenceGuard silence_{0};
    UserEntryList list_;
};

TEST_F(RefreshTest, RowsFollowTheFilesOfTheFolder) {
    Protocol("b.wlg", "Boris", 9);
    Protocol("a.WLG", "Anna", 8);
    Protocol("notes.txt", "Nobody", 7);
    Protocol("a.wlg.bak", "Nobody", 7);
    std::filesystem::create_directory(folder_.File("folder.wlg"));

    ASSERT_TRUE(list_.Refresh(folder_.Path()));
    EXPECT_EQ(Column(list_, 0), (std::vector<std::string>{"Anna", "Boris"}));
    EXPECT_EQ(list_[0].protocolPath, folder_.File("a.WLG"));

    // A new file is placed by the current sort; a deleted one loses its row.
    list_.ClickColumn(1);
    list_.ClickColumn(1);
    Protocol("c.wlg", "Carl", 10);
    std::filesystem::remove(folder_.File("a.WLG"));
    ASSERT_TRUE(list_.Refresh(folder_.Path()));
    EXPECT_EQ(Column(list_, 0), (std::vector<std::string>{"Carl", "Boris"}));
    EXPECT_EQ(Column(list_, 1), (std::vector<std::string>{"10:00", "09:00"}));
}

TEST_F(RefreshTest, UnreadableProtocolKeepsItsLastValues) {
    const std::string boris = Protocol("b.wlg", "Boris", 9);
    Protocol("c.wlg", "Carl", 10);
    ASSERT_TRUE(list_.Refresh(folder_.Path()));

#ifdef _WIN32
    // The employee's program holds its protocol open, shares it with
    // nobody and writes to it: the refresh goes on at once with the row
    // marked.
    const std::wstring wide = std::filesystem::path(boris).wstring();
    const HANDLE held =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(SetFilePointer(held, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
                WriteFile(held, "x", 1, &put, nullptr));
    const bool refreshed = list_.Refresh(folder_.Path());
    CloseHandle(held);
    ASSERT_TRUE(refreshed);
#else
    // Root reads anything, so there the file is made too long to be read.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(boris.c_str(), 0), 0);
    } else {
        std::error_code ec;
        std::filesystem::resize_file(boris, std::uint64_t{1} << 32, ec);
        if (ec) GTEST_SKIP() << "no sparse files here";
    }
    ASSERT_TRUE(list_.Refresh(folder_.Path()));
#endif
    ASSERT_EQ(list_.size(), 2u);
    EXPECT_EQ(Column(list_, 0), (std::vector<std::string>{"Boris", "Carl"}));
    EXPECT_EQ(Column(list_, 1), (std::vector<std::string>{"09:00", "10:00"}));
    // The row names the protocol by the path the listing gave it.
    EXPECT_EQ(Column(list_, 2),
              (std::vector<std::string>{W("Не удалось открыть файл "_w) + folder_.Path() + "b.wlg", "P"}));
    EXPECT_EQ(Column(list_, 4), (std::vector<std::string>{"T", "T"}));
}

TEST_F(RefreshTest, DanglingLinkGetsTheRowOfAnUnreadableProtocol) {
    Protocol("b.wlg", "Boris", 9);
    std::filesystem::create_symlink(folder_.File("gone.wlg"), folder_.File("a.wlg"));
    std::filesystem::create_directory(folder_.File("dir"));
    std::filesystem::create_symlink(folder_.File("dir"), folder_.File("d.wlg"));

    ASSERT_TRUE(list_.Refresh(folder_.Path()));
    ASSERT_EQ(list_.size(), 2u) << "a link to a folder is no protocol";
    const std::string dangling = folder_.File("a.wlg");
    EXPECT_EQ(Paths(list_), (std::vector<std::string>{dangling, folder_.File("b.wlg")}));
    EXPECT_EQ(Column(list_, 2), (std::vector<std::string>{W("Не удалось открыть файл "_w) + dangling, "P"}));
}

TEST_F(RefreshTest, AnotherOrMissingFolderReplacesTheRows) {
    Protocol("a.wlg", "Anna", 8);
    ASSERT_TRUE(list_.Refresh(folder_.Path()));
    test::TempDir other;
    other.Write("z.wlg", test::Lines({Record(Activity, Local(2024, 3, 5, 9, 0), "Zoe", "P", "T")}));
    ASSERT_TRUE(list_.Refresh(other.Path()));
    EXPECT_EQ(Paths(list_), (std::vector<std::string>{other.File("z.wlg")}));

    EXPECT_FALSE(list_.Refresh(folder_.Path() + "missing/"));
    EXPECT_TRUE(list_.empty());
}

#ifndef _WIN32  // links, and stamps that only a POSIX listing gives
std::vector<std::vector<std::string>> Rows(const UserEntryList& list) {
    std::vector<std::vector<std::string>> rows;
    for (const UserEntry& e : list.entries) {
        rows.push_back({e.protocolPath});
        for (int c = 0; c < kPanelColumnCount; ++c) rows.back().push_back(e.GetCellText(c));
    }
    return rows;
}

// The timer's refresh takes the rows' stamps from the folder's listing: the
// rows stay those of a list that reads every protocol afresh, whatever
// happens to the protocols between two refreshes.
TEST_F(RefreshTest, RowsFromTheListingsStampsAreThoseOfFreshReads) {
    const std::string a = Protocol("a.wlg", "Anna", 8);
    const std::string b = Protocol("b.wlg", "Boris", 9);
    Protocol("c.wlg", "Carl", 10);
    const auto same = [&](const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(list_.Refresh(folder_.Path()));
        UserEntryList fresh;
        ASSERT_TRUE(fresh.Refresh(folder_.Path()));
        EXPECT_EQ(Rows(list_), Rows(fresh));
    };
    same("first");
    same("nothing changed");
    test::AppendBytes(a, test::Lines({Record(Activity, Local(2024, 3, 5, 11, 0), "Anna", "Q", "U")}));
    same("grown");
    // As long as before, with a time of its own.
    test::WriteBytes(b, test::Lines({Record(Activity, Local(2024, 3, 5, 9, 0), "Borya", "P", "T")}));
    std::filesystem::last_write_time(b,
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    same("rewritten");
    const std::string other =
        folder_.Write("other", test::Lines({Record(Activity, Local(2024, 3, 5, 7, 0), "Anna", "R", "V")}));
    std::filesystem::rename(other, a);
    same("replaced by another file");
    test::WriteBytes(RollbackCopyPath(b), "not a copy this console made");
    same("a rollback copy planted");
    EXPECT_NE(list_[1].taskText.find(UntrustedCopyRowMark()), std::string::npos);
    std::filesystem::remove(RollbackCopyPath(b));
    same("the copy taken away");
    EXPECT_EQ(list_[1].taskText.find(UntrustedCopyRowMark()), std::string::npos);
    // Only the clock and the settings move: the silence test and the day
    // change the rows of protocols that did not change.
    CurrentSettings().NoStatusTimeout = 240;
    same("the silence timeout set: Anna's last line is older");
    EXPECT_EQ(list_[2].projectText, "P");
    clock_.Set(Local(2024, 3, 5, 13, 30));
    same("past it for Borya too");
    clock_.Set(Local(2024, 3, 5, 15, 0));
    same("past it for all");
    EXPECT_EQ(list_[2].projectText, W("Работа завершена (нет данных)"_w));
    CurrentSettings().NoStatusTimeout = 0;
    same("the timeout switched off");
    EXPECT_EQ(list_[2].projectText, "P");
    clock_.Set(Local(2024, 3, 6, 9, 0));
    same("the next day");
}

// Rows changed by their owner between two refreshes of an unchanged folder
// (one taken away, one doubled, one pointed elsewhere, the order changed):
// the refresh gives back the rows of the folder, as a fresh list has them.
TEST_F(RefreshTest, RowsChangedBetweenRefreshesAreReconciled) {
    for (int i = 0; i < 5; ++i) Protocol("u" + std::to_string(i) + ".wlg", "User" + std::to_string(i), 8 + i);
    const struct {
        const char* name;
        std::function<void(UserEntryList&)> change;
    } changes[] = {
        {"nothing", [](UserEntryList&) {}},
        {"a row taken away", [](UserEntryList& l) { l.entries.erase(l.entries.begin() + 2); }},
        {"a row doubled", [](UserEntryList& l) { l.entries.push_back(l.entries[1]); }},
        {"a row pointed elsewhere",
         [&](UserEntryList& l) { l.entries[3].protocolPath = folder_.File("gone.wlg"); }},
        {"two rows swapped", [](UserEntryList& l) { std::swap(l.entries[0], l.entries[4]); }},
        {"a row's place in the listing lost", [](UserEntryList& l) { l.entries[0].listedAt = 99; }},
    };
    UserEntryList fresh;
    ASSERT_TRUE(fresh.Refresh(folder_.Path()));
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        ASSERT_TRUE(list_.Refresh(folder_.Path()));
        change.change(list_);
        ASSERT_TRUE(list_.Refresh(folder_.Path()));
        EXPECT_EQ(Rows(list_), Rows(fresh));
    }
}
#endif

// Sort keys of the five columns, in rows that the tests below shuffle.
UserEntry Row(const std::string& user, TimeValue workStart, const std::string& project,
              TimeValue projectStart, const std::string& task) {
    UserEntry e(user + project + task);
    e.userName = user;
    e.workStart = workStart;
    e.projectText = project;
    e.projectStart = projectStart;
    e.taskText = task;
    return e;
}

TEST(UserEntryListSort, HeadingMarksFollowTheClicks) {
    const TimeValue nine = Local(2024, 3, 5, 9, 0);
    UserEntryList list;
    list.entries = {Row("B", nine, "x", nine + 600, "t"), Row("A", nine, "x", 0, "t"),
                    Row("C", nine, "x", nine, "t")};
    const std::string user = W("Пользователь"_w), projectStart = W("Начало проекта"_w);
    EXPECT_EQ(list.GetHeadingText(0), user + " +");
    EXPECT_EQ(list.GetHeadingText(3), projectStart);

    EXPECT_EQ(list.ClickColumn(3), 0);
    EXPECT_EQ(list.GetHeadingText(3), projectStart + " +");
    EXPECT_EQ(list.GetHeadingText(0), user);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"A", "C", "B"}));  // the empty cell first

    EXPECT_EQ(list.ClickColumn(3), 3);
    EXPECT_EQ(list.GetHeadingText(3), projectStart + " -");
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"B", "C", "A"}));  // and last

    EXPECT_EQ(list.ClickColumn(0), 3);
    EXPECT_EQ(list.GetHeadingText(0), user + " +");
    EXPECT_EQ(list.ClickColumn(9), 0);  // no such column: nothing changes
    EXPECT_EQ(list.GetHeadingText(0), user + " +");
    EXPECT_EQ(list.GetHeadingText(9), "");

    const char* plain[] = {"Пользователь", "Начало работы", "Текущий проект", "Начало проекта",
                           "Текущая задача"};
    for (int c = 0; c < kPanelColumnCount; ++c) EXPECT_EQ(Cp1251ToUtf8(GetPlainHeadingText(c)), plain[c]);
}

TEST(UserEntryListSort, TextsAsUnsignedBytesAndStable) {
    UserEntryList list;
    const std::string ya = W("Яков"_w), anna = W("анна"_w);
    // Two "Bob" rows tell their order by their tasks.
    list.entries = {Row(ya, 0, "", 0, "1"),   Row("Bob", 0, "", 0, "first"),  Row("bob", 0, "", 0, "2"),
                    Row("Bo", 0, "", 0, "3"), Row("Bob", 0, "", 0, "second"), Row(anna, 0, "", 0, "4")};
    list.SortEntries();
    // Upper case before lower case, Latin before Cyrillic, "Я" before "а".
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"Bo", "Bob", "Bob", "bob", ya, anna}));
    EXPECT_EQ(Column(list, 4), (std::vector<std::string>{"3", "first", "second", "2", "1", "4"}));

    list.ClickColumn(0);  // descending: equal keys still keep their order
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{anna, ya, "bob", "Bob", "Bob", "Bo"}));
    EXPECT_EQ(Column(list, 4), (std::vector<std::string>{"4", "1", "2", "first", "second", "3"}));
}

TEST(UserEntryListReconcile, SurvivorsKeepOrderAndValuesNewOnesLast) {
    UserEntryList list;
    list.entries = {UserEntry("c"), UserEntry("a"), UserEntry("b")};
    list.entries[2].userName = "kept";
    list.Reconcile({"a", "d", "b", "e"});
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"a", "b", "d", "e"}));
    EXPECT_EQ(list[1].userName, "kept");
    EXPECT_EQ(list[2].userName, "");
}

// The walk as one would write it directly: look each entry's path up in the
// found paths, drop the entry or strike the path, then append what is left.
void ReconcileByWalking(std::vector<UserEntry>& entries, std::vector<std::string> found) {
    for (std::size_t i = 0; i < entries.size();) {
        const auto it = std::find(found.begin(), found.end(), entries[i].protocolPath);
        if (it == found.end()) {
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            found.erase(it);
            ++i;
        }
    }
    for (const std::string& p : found) entries.emplace_back(p);
}

TEST(UserEntryListReconcile, SameAsTheDirectWalk) {
    std::mt19937 random(20240305);
    const auto pathOf = [&random] { return std::string(1, static_cast<char>('a' + random() % 8)); };
    for (int round = 0; round < 500; ++round) {
        UserEntryList list;
        std::vector<UserEntry> expected;
        const std::size_t entryCount = random() % 7, foundCount = random() % 7;
        for (std::size_t i = 0; i < entryCount; ++i) {
            list.entries.emplace_back(pathOf());
            list.entries.back().userName = std::to_string(i);  // tells duplicates apart
        }
        expected = list.entries;
        std::vector<std::string> found;
        for (std::size_t i = 0; i < foundCount; ++i) found.push_back(pathOf());

        list.Reconcile(found);
        ReconcileByWalking(expected, found);
        ASSERT_EQ(list.size(), expected.size()) << round;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(list[i].protocolPath, expected[i].protocolPath) << round;
            EXPECT_EQ(list[i].userName, expected[i].userName) << round;
        }
    }
}

}  // namespace
}  // namespace kavus
