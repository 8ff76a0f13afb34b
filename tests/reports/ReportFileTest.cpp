// Creating and writing the report file, and the run's ways to end early.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "ReportTestSupport.h"
#include "platform/Clock.h"

namespace kavus {
namespace {

using test::Local;

// Checks how a report run ends: the ReportOutcome, the bytes left on disk and the dialogs shown on
// the way. The first tests hand SaveReportFile a path, a header and a body callback, and work on
// real files in a temporary folder. The last two drive whole report runs, one on an in-memory file
// that fails at a chosen point, the other with dialogs that are cancelled. Scripted prompts supply
// the answers and log each dialog as one string, so comparing the whole log also proves that no
// further dialog appeared.
const char* const kCreateFailed = "Message Error Ok Не удалось открыть (создать) файл";
const char* const kWriteFailed = "Message Error Ok Не удалось записать файл";
const char* const kOpenQuestion = "Message Question YesNo Открыть созданный файл?";

// The callback assigns and returns true in one expression, so bodyRan tells whether SaveReportFile
// got as far as the body. It must not when there is no file to write to.
TEST(SaveReportFile, FileThatCannotBeCreated) {
    test::TempDir dir;
    test::ScriptedReportPrompts prompts;
    bool bodyRan = false;
    // The folder "missing" is not made first, so the open fails on the parent folder. That holds
    // for root too, where a test based on permissions would not.
    EXPECT_EQ(
        SaveReportFile(
            dir.File("missing/report.csv"), "header", [&](ReportFile&) { return bodyRan = true; }, prompts),
        ReportOutcome::CreateFailed);
    EXPECT_FALSE(bodyRan);
    EXPECT_EQ(prompts.log, std::vector<std::string>{kCreateFailed});
}

// The device /dev/full can be opened but refuses each write for lack of space, which tells a
// failed write apart from a failed creation. The header alone must bring the failure out, before
// the body is called.
TEST(SaveReportFile, FullDeviceFailsTheFirstWrite) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    test::ScriptedReportPrompts prompts;
    bool bodyRan = false;
    EXPECT_EQ(SaveReportFile(
                  "/dev/full", "header", [&](ReportFile&) { return bodyRan = true; }, prompts),
              ReportOutcome::WriteFailed);
    EXPECT_FALSE(bodyRan);
    EXPECT_EQ(prompts.log, std::vector<std::string>{kWriteFailed});
}

TEST(SaveReportFile, ReplacesAnExistingFileAndKeepsOtherWritersOut) {
    test::TempDir dir;
    const std::string path = dir.File("report.csv");
    // The 1000 old bytes are far longer than the 12 of the new report (7 of header, 5 of body), so
    // a file that was not cut short would still show a tail of x.
    test::WriteBytes(path, std::string(1000, 'x'));
    test::ScriptedReportPrompts prompts;
    prompts.answers = {MessageAnswer::Yes};
    // Both flags start at the opposite of what is expected, so the test also fails if the body is
    // not called at all.
    bool othersCouldRead = false, othersCouldLock = true;
    EXPECT_EQ(SaveReportFile(
                  path, "head;\r\n",
                  [&](ReportFile& file) {
                      // Reading by path while the report is still open shows that the header has
                      // reached the file before the body starts and that the old content is
                      // already gone.
                      othersCouldRead = test::ReadBytes(path) == "head;\r\n";
                      const int fd = ::open(path.c_str(), O_WRONLY);
                      // A flock lock belongs to one opening of a file, so a second open in the
                      // same process conflicts with it just as another process would. LOCK_NB
                      // makes the call return at once where it would otherwise wait for a lock
                      // this very thread keeps.
                      othersCouldLock = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                      ::close(fd);
                      return file.Write("body;");
                  },
                  prompts),
              ReportOutcome::Written);
    EXPECT_TRUE(othersCouldRead);
    EXPECT_FALSE(othersCouldLock);
    EXPECT_EQ(test::ReadBytes(path), "head;\r\nbody;");
    EXPECT_EQ(prompts.log, (std::vector<std::string>{kOpenQuestion, "Open " + path}));

    // A file that another writer holds stays as it is.
    const int fd = ::open(path.c_str(), O_WRONLY);
    // Now the test plays the other writer. The descriptor stays open across the next save because
    // closing it gives the lock up.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    prompts.log.clear();
    // The lock has to be tried before the file is cut to zero length. In the other order the save
    // would still report CreateFailed, but the 12 bytes checked below would be lost.
    EXPECT_EQ(SaveReportFile(path, "other", {}, prompts), ReportOutcome::CreateFailed);
    ::close(fd);
    EXPECT_EQ(test::ReadBytes(path), "head;\r\nbody;");
    EXPECT_EQ(prompts.log, std::vector<std::string>{kCreateFailed});
}

// The output folder may be shared: a link at the report's name is followed
// only when it is the person's own, and a pipe planted there fails at once.
TEST(SaveReportFile, OnlyTheUsersOwnLinkAtTheNameIsWrittenThrough) {
    struct Case {
        const char* name;
        bool foreignOwner;  // the link belongs to another account (needs root to make)
        bool dangling;
        bool fifo;
        bool written;
    };
    const Case cases[] = {
        {"the user's own link to a file", false, false, false, true},
        {"the user's own link to a file yet to be made", false, true, false, true},
        {"another account's link", true, false, false, false},
        {"another account's dangling link", true, true, false, false},
        {"a pipe without a reader", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without root a link cannot be given to another account, so these rows print a line and
        // are passed over while the remaining rows still run.
        if (c.foreignOwner && ::geteuid() != 0) {
            std::printf("  skipped without root: %s\n", c.name);
            continue;
        }
        test::TempDir dir;
        const std::string target = dir.File("supervisor-file.txt");
        // In a dangling row the target stays absent. Writing through the user's own link must then
        // create it, and another account's link must not.
        if (!c.dangling) test::WriteBytes(target, "the supervisor's own file");
        const std::string path = dir.File("report.csv");
        if (c.fifo) {
            // No process has the read end open, so an ordinary blocking open for writing would
            // wait here without end. The row expects CreateFailed, which takes an open that does
            // not wait.
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
            if (c.foreignOwner) {
                // lchown changes the owner of the link itself, while chown would follow it and
                // change the target. The id has only to differ from root's 0, since this row runs
                // as root.
                ASSERT_EQ(::lchown(path.c_str(), 54321, 54321), 0);
            }
        }
        test::ScriptedPrompts prompts;
        const ReportOutcome outcome = SaveReportFile(path, "head;\r\n", {}, prompts);
        if (c.written) {
            EXPECT_EQ(outcome, ReportOutcome::Written);
            // Read through the target's own name: had the link been replaced by a new file, the
            // old text would still be here.
            EXPECT_EQ(test::ReadBytes(target), "head;\r\n");
        } else {
            EXPECT_EQ(outcome, ReportOutcome::CreateFailed);
            EXPECT_EQ(prompts.log, std::vector<std::string>{kCreateFailed});
            if (!c.fifo) {
                // The target must exist afterwards exactly if it did before. An open that creates
                // files would follow a dangling link and make one in the place it points to.
                EXPECT_EQ(test::Exists(target), !c.dangling);
            }
            if (!c.fifo && !c.dangling) {
                EXPECT_EQ(test::ReadBytes(target), "the supervisor's own file");
            }
        }
    }
}

// A file at the report's name that another name also leads to, or that
// another account owns, is replaced by a new file; the person's own plain
// file is written in place (its permissions stay).
TEST(SaveReportFile, AFileWithAnotherNameOrOwnerIsReplacedNotWrittenInto) {
    enum class Kind { Own, HardLink, ForeignOwner };
    struct Case {
        const char* name;
        Kind kind;
        bool sameFileAfter;
    };
    const Case cases[] = {
        {"the user's own file", Kind::Own, true},
        {"a hard link to another file", Kind::HardLink, false},
        {"a file of another account", Kind::ForeignOwner, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind == Kind::ForeignOwner && ::geteuid() != 0) {
            std::printf("  skipped without root: %s\n", c.name);
            continue;
        }
        test::TempDir dir;
        const std::string other = dir.File("other.txt");
        const std::string path = dir.File("report.csv");
        // In the hard link row the text goes into other.txt and report.csv becomes a second name
        // for the same file. In the other rows report.csv is written directly.
        test::WriteBytes(c.kind == Kind::HardLink ? other : path, "kept as it was");
        if (c.kind == Kind::HardLink) {
            ASSERT_EQ(::link(other.c_str(), path.c_str()), 0);
        }
        // Set explicitly so that the umask of the test run has no say in the mode compared at the
        // end.
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        if (c.kind == Kind::ForeignOwner) {
            ASSERT_EQ(::chown(path.c_str(), 54321, 54321), 0);
        }
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        // The old file, still reachable the way its maker would reach it.
        const int held = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(held, 0);

        test::ScriptedPrompts prompts;
        EXPECT_EQ(SaveReportFile(
                      path, "head;\r\n", [](ReportFile& f) { return f.Write("body;"); }, prompts),
                  ReportOutcome::Written);
        EXPECT_EQ(test::ReadBytes(path), "head;\r\nbody;");
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // Equal inode numbers mean the file was written in place, different ones that a new file
        // took over the name.
        EXPECT_EQ(after.st_ino == before.st_ino, c.sameFileAfter);
        EXPECT_EQ(after.st_uid, ::geteuid());
        // One link means report.csv shares its file with no other name, so in the hard link row
        // the tie to other.txt is cut.
        EXPECT_EQ(after.st_nlink, 1u);
        if (c.sameFileAfter) {
            EXPECT_EQ(after.st_mode & 0777, 0640u);
        } else {
            // The buffer is zeroed and larger than the text, so the 14 bytes read are followed by
            // a terminator and can be compared as a C string. A count of 14 out of 32 asked for
            // also shows that the old file neither shrank nor grew.
            char old[32] = {};
            EXPECT_EQ(::pread(held, old, sizeof old, 0), 14);
            EXPECT_STREQ(old, "kept as it was");
        }
        ::close(held);
        if (c.kind == Kind::HardLink) {
            EXPECT_EQ(test::ReadBytes(other), "kept as it was");
        }
        const std::vector<std::string> expected = c.kind == Kind::HardLink
                                                      ? std::vector<std::string>{"other.txt", "report.csv"}
                                                      : std::vector<std::string>{"report.csv"};
        EXPECT_EQ(dir.Names(), expected);  // no new file left beside it
    }
}

// A large report may take disk space ahead of its writes: the file ends up
// holding exactly its bytes with no space kept beyond them, also when a write
// fails half-way (here at the file size limit of the process), which is told
// as a failed write.
TEST(SaveReportFile, ALargeFileHoldsExactlyItsBytesAndNoSpaceBeyond) {
    test::TempDir dir;
    const std::string path = dir.File("report.csv");
    // Twelve pieces of 1 MiB with "head" and "end" around them make 12 * 1048576 + 7 = 12582919
    // bytes.
    std::string piece(std::size_t{1} << 20, ';');
    const auto body = [&](ReportFile& file) {
        for (int i = 0; i < 12; ++i) {
            // Each piece starts with its own letter, a to l, so a piece that is lost, doubled or
            // out of place changes the result.
            piece[0] = static_cast<char>('a' + i);
            // The false return carries the failure to SaveReportFile and stops the loop, so no
            // later piece is tried.
            if (!file.Write(piece)) return false;
        }
        return file.Write("end");
    };
    std::string whole = "head";
    for (int i = 0; i < 12; ++i) {
        piece[0] = static_cast<char>('a' + i);
        whole += piece;
    }
    whole += "end";
    const auto blockBytes = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        // st_blocks counts units of 512 bytes whatever the block size of the file system. It
        // includes space reserved past the end of the file, which st_size would not show.
        return static_cast<std::uint64_t>(st.st_blocks) * 512;
    };
    constexpr std::uint64_t kSlack = std::uint64_t{1} << 20;  // less than any space taken ahead

    test::ScriptedReportPrompts prompts;
    prompts.answers = {MessageAnswer::No};
    EXPECT_EQ(SaveReportFile(path, "head", body, prompts), ReportOutcome::Written);
    EXPECT_EQ(test::ReadBytes(path), whole);
    EXPECT_LE(blockBytes(), whole.size() + kSlack);

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // The limit is 5242980 bytes. The header and five pieces take 5242884, so it falls 96 bytes
    // into the sixth piece, in the middle of a write and not between two.
    const std::size_t limit = (std::size_t{5} << 20) + 100;
    struct rlimit small = old;
    // Lowering the soft limit alone lets the process raise it again afterwards without special
    // rights.
    small.rlim_cur = limit;
    // A write beyond the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write returns an error that the code under test can report.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    test::ScriptedReportPrompts failing;
    // The outcome is kept and checked later, so that the limit and the signal handler are back in
    // place before an expectation can print anything.
    const ReportOutcome outcome = SaveReportFile(path, "head", body, failing);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(outcome, ReportOutcome::WriteFailed);
    EXPECT_EQ(failing.log, std::vector<std::string>{kWriteFailed});
    // The first run left the full 12582919 bytes here, so the exact length shows both that the old
    // file was cut and that the part written before the failure stays.
    EXPECT_EQ(test::ReadBytes(path), whole.substr(0, limit));
    EXPECT_LE(blockBytes(), limit + kSlack);
}

// A consolidated run over the worked example with a long-activity limit, on a
// file that fails at one point: what was written stays, nothing after the
// failure is written or shown, and there is no question about opening.
TEST(SaveReportFile, FailedWriteOrCloseEndsTheReportThere) {
    // The header prints the current time, so the clock is fixed to make the bytes comparable.
    FixedClock clock(Local(2024, 3, 5, 14, 22));
    ScopedClock useClock(clock);
    const std::vector<std::string> entries = std::vector<std::string>(
        {test::DataPath("consolidated_example/user1.wlg"), test::DataPath("consolidated_example/user2.wlg")});
    // The suffix applies to the joined literals as a whole and yields the single-byte Cyrillic
    // text that the file holds, not the UTF-8 of this source.
    const std::string header = std::string(
        "05/03/2024 14:22\r\n\r\n;Консолидированный отчет;\r\n\r\n;за 05/03/2024;\r\n\r\n\r\n"
        "Дата;Пользователь;Проект;Тип проекта;Задача;Время (ч.:м.);Время(мин);\r\n"_w);
    const std::string rows = std::string(
        "2024/03/05;User1;Alpha;Внутренний проект;Design;1:5;65;;\r\n"
        "2024/03/05;User1;Beta;Внешний проект;Test;1:55;115;;\r\n"
        "2024/03/05;User2;Alpha;Внутренний проект;Design;2:0;120;;\r\n"_w);
    const std::string warnings = "ShowText Предупреждения при обработке протоколов\nОбнаружена";
    struct Case {
        const char* name;
        // Number of the write that fails, with 0 for none. As the rows show, the header goes out
        // with the column titles as the first write, the table rows as the second and the totals
        // line as the third.
        int failAt;
        bool failClose;
        std::string bytes;
        bool warned;
    };
    // In the closing row every write succeeds, so the bytes are complete: 65 + 115 + 120 = 300
    // minutes, printed as 5:0 and 300. The warnings window comes before the failure of the close
    // is told.
    const Case cases[] = {
        {"header", 1, false, "", false},
        {"rows", 2, false, header, false},
        {"totals line", 3, false, header + rows, false},
        {"closing", 0, true, header + rows + std::string("Итого;;;;;5:0;300;"_w), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MemoryReportFile file;
        file.failAt = c.failAt;
        file.failClose = c.failClose;
        test::ScriptedReportPrompts prompts;
        prompts.consolidated = ConsolidatedParams{};
        // Both ends are noon of one day. The run widens them to the whole day, which is why the
        // header carries the form with a single date.
        prompts.consolidated->startTime = prompts.consolidated->endTime = Local(2024, 3, 5, 12);
        prompts.savePath = "chosen.csv";
        std::vector<std::string> opened;
        // OpenerOf puts the in-memory file in the place of one on disk and records each name asked
        // for, so "chosen.csv" is not created.
        ReportContext context{prompts, 3600, {}, test::OpenerOf(file, &opened)};
        EXPECT_EQ(RunConsolidatedReport(entries, context), ReportOutcome::WriteFailed);
        EXPECT_EQ(opened, std::vector<std::string>{"chosen.csv"});
        EXPECT_EQ(file.bytes, c.bytes);
        EXPECT_TRUE(file.closed);
        // An assertion, because the checks below index into the log. The four entries are the
        // parameter dialog, the save dialog, the warnings and the failure; the warnings are absent
        // when a write fails.
        ASSERT_EQ(prompts.log.size(), c.warned ? 4u : 3u);
        EXPECT_EQ(prompts.log.back(), kWriteFailed);
        if (c.warned) {
            EXPECT_EQ(prompts.log[2].substr(0, warnings.size()), warnings);
        }
    }
}

TEST(ReportRun, EndsEarlyWithoutAFile) {
    test::TempDir dir;
    const std::vector<std::string> example =
        std::vector<std::string>({test::DataPath("stats_example/user1.wlg")});
    struct Case {
        const char* name;
        bool empty;
        bool confirmParams;
        bool chooseFile;
        ReportOutcome outcome;
        std::size_t calls;  // last one: the dialog that was cancelled
    };
    // Each row ends one dialog later than the one before: after 0, 1 and 2 calls. The first row
    // would accept both dialogs, so the empty list alone can be what ends it.
    const Case cases[] = {
        {"no protocol in the panel", true, true, true, ReportOutcome::NothingToDo, 0},
        {"parameter dialog cancelled", false, false, true, ReportOutcome::Cancelled, 1},
        {"save-as dialog cancelled", false, true, false, ReportOutcome::Cancelled, 2},
    };
    for (const Case& c : cases) {
        for (const bool consolidated : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (consolidated ? ", consolidated" : ", statistics"));
            test::ScriptedReportPrompts prompts;
            // Parameters left unset make the scripted dialog behave as cancelled, and an unset
            // savePath does the same for the save dialog.
            if (c.confirmParams) {
                prompts.usage = UsageStatisticsParams{};
                prompts.consolidated = ConsolidatedParams{};
            }
            if (c.chooseFile) prompts.savePath = dir.File("report.csv");
            const std::vector<std::string> entries = c.empty ? std::vector<std::string>{} : example;
            // No opener is given, so a run that went too far would create a real file, which the
            // check for report.csv would find.
            ReportContext context{prompts, 0, {}, {}};
            EXPECT_EQ(consolidated ? RunConsolidatedReport(entries, context)
                                   : RunUsageStatisticsReport(entries, context),
                      c.outcome);
            EXPECT_EQ(prompts.log.size(), c.calls);
            EXPECT_FALSE(std::filesystem::exists(dir.File("report.csv")));
        }
    }
}

}  // namespace
}  // namespace kavus
