// Protocols with content no client should write: a line of 50 MB without a
// line end, NUL bytes, the byte that Windows-1251 leaves unassigned. Every
// reader keeps the good lines, names the bad ones, and the panel's tail load
// stays quick and gives what the plain growing-window loop gives.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "FaultSupport.h"
#include "common/PlainTailLoad.h"
#include "common/ReportReference.h"
#include "panel/AppSettings.h"
#include "panel/UserEntry.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "protocol/CsvFields.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolRead.h"
#include "protocol/ProtocolRewrite.h"
#include "reports/IntervalStore.h"
#include "reports/ReportGather.h"
#include "reports/UsageStatisticsReport.h"

namespace kavus::test {
namespace {

constexpr std::size_t kHugeLine = 50u << 20;

// Yesterday's and today's work of one user, in time order.
std::string TwoDays() {
    return Line(Activity, Local(2024, 3, 30, 9, 0), "Anna", "Alpha", "Design", 3) +
           Line(WorkFinished, Local(2024, 3, 30, 17, 0), "Anna", "Alpha", "Design", 3) +
           Line(Activity, Local(2024, 3, 31, 8, 0), "Anna", "Alpha", "Review", 3) +
           Line(Presence, Local(2024, 3, 31, 8, 30), "Anna", "Alpha", "Review", 3) +
           Line(Activity, Local(2024, 3, 31, 9, 0), "Anna", "Beta", "Build", 4);
}

class Hostile : public ::testing::Test {
protected:
    ScopedZone zone_{"Europe/Berlin"};  // 31 March 2024 is 23 hours long there
    FixedClock clock_{Local(2024, 3, 31, 9, 30)};
    ScopedClock useClock_{clock_};
};

TEST_F(Hostile, LineOfFiftyMegabytesWithoutLineEndIsOneBadLine) {
    TempDir folder("kavus-faults-");
    const std::string huge(kHugeLine, 'x');
    struct Case {
        const char* name;
        std::string content;
        std::size_t records;
    };
    const Case cases[] = {
        {"alone", huge, 0},
        {"after good lines", TwoDays() + huge, 5},
        // Ended by CR LF, the line is longer than any window the panel takes
        // from the end: the row must still be found, not looked for forever.
        {"after good lines, with its line end", TwoDays() + huge + "\r\n", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("big.wlg", c.content);

        CLogParser parser;
        std::string errors;
        ASSERT_TRUE(parser.LoadProtocol(path, errors));
        EXPECT_EQ(parser.records.size(), c.records);
        EXPECT_EQ(errors, std::string("неверный формат строки: недостаточно полей ["_w) + huge + ";]\r\n");

        // The panel row: the good lines decide, the huge line is only skipped.
        UserEntry row(path);
        ASSERT_TRUE(row.Reload());
        if (c.records == 0) {
            EXPECT_EQ(row.userName, std::string("<нет данных/ошибка>"_w));
            EXPECT_EQ(row.projectText, std::string("Работа завершена (нет данных)"_w));
        } else {
            EXPECT_EQ(row.userName, "Anna");
            EXPECT_EQ(row.projectText, "Beta");
            EXPECT_EQ(row.projectStart, Local(2024, 3, 31, 9, 0));
            EXPECT_EQ(row.workStart, Local(2024, 3, 31, 8, 0));
        }
    }
}

TEST_F(Hostile, NulBytesEndTheTextButNotThePanel) {
    TempDir folder("kavus-faults-");
    const std::string day = TwoDays();
    struct Case {
        const char* name;
        std::string content;
        std::size_t records;  // what a whole load keeps
        const char* project;  // what the panel row shows
    };
    const Case cases[] = {
        // A client that died while its file system had already made the file
        // longer leaves zeros behind its last line.
        {"zeros after the last line", day + std::string(64 * 1024, '\0'), 5, "Beta"},
        {"a file of zeros", std::string(3u << 20, '\0'), 0, "Работа завершена (нет данных)"},
        // The text ends at the NUL: later lines are not seen, the panel sees
        // only yesterday's first line.
        {"NUL inside a line", day.substr(0, 60) + '\0' + day.substr(60), 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("zeros.wlg", c.content);
        CLogParser parser;
        std::string errors;
        ASSERT_TRUE(parser.LoadProtocol(path, errors));
        EXPECT_EQ(parser.records.size(), c.records);

        UserEntry row(path);
        ASSERT_TRUE(row.Reload());
        EXPECT_EQ(row.projectText, std::string(Utf8ToCp1251(c.project)));
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The exit status of body, run in a child process that has room for what it
// holds at the start and `room` bytes more: a reader that holds more than it
// should fails there instead of passing on a machine with memory to spare.
int StatusWithRoomFor(rlim_t room, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t total = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + room;
        const rlimit limit{total, total};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A line of nothing but semicolons is millions of empty fields: its record
// and its message must cost about its own size, not a string per field.
TEST_F(Hostile, LineOfMillionsOfFieldsIsReadInMemoryOfItsOwnSize) {
    TempDir folder("kavus-faults-");
    std::string fields;
    for (int i = 0; i < (8 << 20); ++i) fields += "x;";  // 16 MB, 8 Mi fields
    const std::string path = folder.Write("fields.wlg", TwoDays() + fields + "\r\n");
    const std::string expected =
        std::string("неверный формат строки: неверное значение статуса: [x] ["_w) + fields + "]\r\n";

    // Room for the file, its text and the message several times over, but
    // not for eight million strings (32 bytes each, 256 MB).
    EXPECT_EQ(StatusWithRoomFor(160u << 20,
                                [&] {
                                    CLogParser parser;
                                    std::string errors;
                                    if (!parser.LoadProtocol(path, errors)) return 4;
                                    if (parser.records.size() != 5 || errors != expected) return 5;
                                    UserEntry row(path);
                                    if (!row.Reload() || row.projectText != "Beta") return 6;
                                    return 0;
                                }),
              0);
}

// An employee can make a protocol of a gigabyte that takes no room on the
// share: a hole after its lines, which reads as NUL bytes. The text ends at
// the first of them, so no reader may hold the hole in memory: not the
// panel, which reaches back through it on every refresh, nor the viewer's
// load, nor a report, with or without the report cache.
TEST_F(Hostile, SparseProtocolOfAGigabyteIsReadInLittleMemory) {
    TempDir folder("kavus-faults-");
    const std::string path = folder.Write("sparse.wlg", TwoDays());
    ASSERT_EQ(::truncate(path.c_str(), 1l << 30), 0);
    const std::string cache = folder.File("cache");

    EXPECT_EQ(
        StatusWithRoomFor(96u << 20,
                          [&] {
                              UserEntry row(path);
                              if (!row.Reload()) return 4;
                              if (row.projectText != "Beta") return 5;
                              CLogParser parser;
                              std::string errors;
                              if (!parser.LoadProtocol(path, errors) || parser.records.size() != 5) return 6;
                              for (const std::string& cacheFolder : {std::string(), cache, cache}) {
                                  IntervalStore store;
                                  GatherOptions options;
                                  options.threads = 2;
                                  options.cacheFolder = cacheFolder;
                                  if (!GatherIntervals(std::vector<std::string>{path}, store, options) ||
                                      store.intervals.empty())
                                      return 7;
                              }
                              return 0;
                          }),
        0);
}

// How far above what it held at the start a child process running body
// grew at its peak, in bytes; -1 when body failed or the peak is unknown.
long long PeakGrowthOf(const std::function<bool()>& body) {
    const auto field = [](const char* name) {
        std::ifstream status("/proc/self/status");
        for (std::string word; status >> word;) {
            long long kb = 0;
            if (word == name && status >> kb) return kb * 1024;
        }
        return -1ll;
    };
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Forget the peak the test program reached before.
        if (!(std::ofstream("/proc/self/clear_refs") << "5")) ::_exit(1);
        const long long start = field("VmRSS:");
        if (start < 0 || !body()) ::_exit(1);
        const long long peak = field("VmHWM:");
        // In MB, from 10 on: the status has room for 255.
        ::_exit(peak < start ? 1 : 10 + static_cast<int>(std::min<long long>(200, (peak - start) >> 20)));
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) < 10) return -1;
    return static_cast<long long>(WEXITSTATUS(status) - 10) << 20;
}

// An employee can plant a file of a gigabyte that takes no room on the share
// under each name of a rollback copy. None is signed by this console, which
// its header alone tells: no read of the protocol, no check of its copies and
// no save may read such a file in full (before, every read of the protocol
// held each of them in memory in turn, for seconds).
TEST_F(Hostile, PlantedCopiesOfGigabytesAreJudgedByTheirHeaderAlone) {
    TempDir folder("kavus-faults-");
    const std::string day = TwoDays();
    const std::string path = folder.Write("p.wlg", day);
    std::vector<std::string> planted;
    for (int slot = 0; slot + 1 < RollbackCopySlots(); ++slot) {
        planted.push_back(RollbackCopyPath(path, slot));
        // Our format's first bytes, then a hole.
        test::WriteBytes(planted.back(), std::string(slot == 0 ? "KAVUSRB3\x03" : "KAVUSRB2\x02", 9));
        ASSERT_EQ(::truncate(planted.back().c_str(), 1l << 30), 0);
    }
    const long long growth = PeakGrowthOf([&] {
        std::string bytes, errors, saveError;
        bool whole = false;
        if (!ReadProtocolBytes(path, kWholeProtocol, bytes, whole) || bytes != day) return false;
        if (UntrustedRollbackCopies(path) != planted) return false;
        UserEntry row(path);
        if (!row.Reload() || row.projectText != "Beta") return false;
        CLogParser parser;
        if (!parser.LoadProtocol(path, errors)) return false;
        // The save steps around them into the last name.
        parser.records.erase(parser.records.begin());
        return parser.SaveProtocol(path, saveError) && ReadBytes(path) == day.substr(day.find('\n') + 1);
    });
    EXPECT_GE(growth, 0);
    EXPECT_LT(growth, 64ll << 20);
    for (const std::string& copy : planted) EXPECT_EQ(std::filesystem::file_size(copy), 1ull << 30);
}
#endif

// Anyone who may read a protocol may also hold its lock, for good, and that
// of every protocol of the share at once. No save can run meanwhile, so the
// readers take what two reads without the lock agree on; before, each read
// waited for the lock as long as a save would and then failed, so that every
// panel refresh and every report stalled two seconds per protocol and showed
// none of them. The save still waits and refuses.
TEST_F(Hostile, ProtocolsLockedForGoodByAnyReaderAreStillRead) {
    TempDir folder("kavus-faults-");
    const std::string day = TwoDays();
    const std::string path = folder.Write("p.wlg", day);
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    std::string bytes;
    bool whole = false;
    EXPECT_TRUE(ReadProtocolBytes(path, kWholeProtocol, bytes, whole));
    EXPECT_EQ(bytes, day);
    EXPECT_TRUE(ReadProtocolBytes(path, 100, bytes, whole));
    EXPECT_EQ(bytes, day.substr(day.size() - 100));
    EXPECT_FALSE(whole);
    UserEntry row(path);
    ASSERT_TRUE(row.Reload());
    EXPECT_EQ(row.projectText, "Beta");
    CLogParser parser;
    std::string errors, saveError;
    ASSERT_TRUE(parser.LoadProtocol(path, errors));
    EXPECT_EQ(parser.records.size(), 5u);
    IntervalStore store;
    GatherOptions options;
    options.threads = 1;
    EXPECT_TRUE(GatherIntervals(std::vector<std::string>{path}, store, options));
    EXPECT_FALSE(store.intervals.empty());

    parser.records.erase(parser.records.begin());
    EXPECT_FALSE(parser.SaveProtocol(path, saveError));
    EXPECT_TRUE(Contains(saveError, "файл занят другой программой"_w)) << saveError;
    EXPECT_EQ(ReadBytes(path), day);
    ::close(held);
}

// 0x98 has no character in Windows-1251; it is a byte like any other.
TEST_F(Hostile, UnassignedByteIsKeptByteForByte) {
    TempDir folder("kavus-faults-");
    const std::string name = "An\x98na";
    const std::string line = Line(Activity, Local(2024, 3, 31, 8, 0), name, "Al\x98pha", "De\x98sign", 3);
    const std::string path =
        folder.Write("u98.wlg", line + Line(WorkFinished, Local(2024, 3, 31, 9, 0), name, "", ""));

    CLogParser parser;
    std::string errors;
    ASSERT_TRUE(parser.LoadProtocol(path, errors));
    EXPECT_EQ(errors, "");
    ASSERT_EQ(parser.records.size(), 2u);
    EXPECT_EQ(parser.records[0].user, name);
    EXPECT_EQ(parser.records[0].FormatLine(), line);
    EXPECT_EQ(Cp1251ToUtf8(name), "An\xEF\xBF\xBDna");  // shown as the replacement character

    UserEntry row(path);
    ASSERT_TRUE(row.Reload());
    EXPECT_EQ(row.GetCellText(0), name);

    parser.Normalize(true);
    const std::vector<ActivityInterval> intervals = BuildActivityIntervals(parser);
    ASSERT_EQ(intervals.size(), 1u);
    std::string body;
    FillingReportFile file(body, SIZE_MAX);
    ScriptedReportPrompts prompts;
    ASSERT_TRUE(WriteUsageStatisticsBody(file, intervals, Local(2024, 3, 31, 0, 0),
                                         Local(2024, 3, 31, 23, 59), "", 0, prompts));
    EXPECT_EQ(body.substr(0, name.size() + 1), name + ";");
}

// The panel's tail load against the plain loop that reads and parses every
// growing window from scratch, over files that put line ends, NULs, long
// lines and bad lines at and around the window boundaries.
TEST_F(Hostile, TailLoadGivesWhatTheGrowingWindowsGive) {
    TempDir folder("kavus-faults-");
    const std::string today = Line(Presence, Local(2024, 3, 31, 8, 0), "Anna", "Alpha", "Review", 3);
    const std::string yesterday = Line(Activity, Local(2024, 3, 30, 23, 0), "Anna", "Alpha", "Review", 3);
    const std::string bad = "1;2024033108;Anna;Alpha;Review;3;\r\n";
    const auto repeat = [](const std::string& s, std::size_t bytes) {
        std::string out;
        while (out.size() < bytes) out += s;
        return out;
    };
    const std::size_t step = TailStep;
    struct Case {
        const char* name;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"one line", today},
        {"today only, three windows", repeat(today, 25000)},
        {"yesterday then today", repeat(yesterday, 40000) + repeat(today, 30000)},
        {"today before yesterday", repeat(today, 30000) + yesterday + repeat(today, 5000)},
        {"only bad lines", repeat(bad, 5 * step + 17)},
        {"bad lines at the end", repeat(yesterday, 3 * step) + repeat(bad, 4 * step)},
        {"CR at the window's last byte", std::string(3 * step - 1 - yesterday.size(), 'y') + "\r\n" +
                                             yesterday + std::string(step - 1, 'z') + "\r" + "\n" + today},
        {"line end across the window start", repeat(yesterday, 2 * step) + std::string(step - 1, 'q') +
                                                 "\r\n" + std::string(step - 2, 'q') + "\r\n" + today},
        {"NUL in an early window", repeat(yesterday, 2 * step) + '\0' + repeat(today, 2 * step)},
        {"NUL in the first window", repeat(yesterday, 2 * step) + repeat(today, 100) + '\0' + today},
        {"NUL far back", std::string(1, '\0') + repeat(yesterday, 4 * step) + repeat(today, step)},
        {"long line, no line end", yesterday + std::string(7 * step + 3, 'x')},
        {"long line between",
         repeat(yesterday, step) + std::string(6 * step, 'x') + "\r\n" + repeat(today, 3000)},
        {"lone line feeds", repeat(yesterday, step) + repeat("1;20240331080000;A;P;T;1;\n", 3 * step)},
        {"no line end at all", std::string(4 * step + 5, 'w')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("tail.wlg", c.content);
        CLogParser fast, plain;
        std::string fastErrors, plainErrors;
        int fastPasses = 0, plainPasses = 0;
        EXPECT_EQ(LoadProtocolTail(fast, path, fastErrors, fastPasses),
                  PlainLoadProtocolTail(plain, path, plainErrors, plainPasses));
        EXPECT_EQ(fast.records, plain.records);
        EXPECT_EQ(fastErrors, plainErrors);
        EXPECT_EQ(fastPasses, plainPasses);
        EXPECT_EQ(fast.errorText, "");
    }
    // A missing file fails on the first pass.
    CLogParser parser;
    std::string errors;
    int passes = 0;
    EXPECT_FALSE(LoadProtocolTail(parser, folder.File("missing.wlg"), errors, passes));
    EXPECT_EQ(passes, 1);
}

}  // namespace
}  // namespace kavus::test
