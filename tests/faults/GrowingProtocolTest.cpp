// A protocol that a client keeps appending to while the console reads it.
// A writer process appends lines as fast as it can; meanwhile the panel's
// tail loads, direct tail reads of many sizes and whole loads run again and
// again. Every read must see the file's lines as they were written, a run
// of them without a gap and none torn; once the writer stops, a load finds
// every line it wrote.

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FaultSupport.h"
#include "panel/UserEntry.h"
#include "platform/Clock.h"
#include "protocol/LogParser.h"

namespace kavus::test {
namespace {

constexpr long kMaxLines = 60000;
constexpr long kFirstLines = 5000;
constexpr int kReads = 160;

TimeValue g_base = 0;

// Line i of the writer. Lengths vary, so that appends keep crossing the
// pages of the file.
ProtoRecord Expected(long i) {
    return Record(i % 10 == 9 ? Presence : Activity, g_base + i * 10, "Writer",
                  std::string("P").append(std::to_string(i)),
                  std::string("T").append(static_cast<std::size_t>(i % 150), 't'),
                  static_cast<std::int32_t>(i % 5));
}

// The writer process: appends lines until its stop pipe closes or it has
// written kMaxLines, then reports how many it wrote. A cooperating client
// takes flock(LOCK_EX) for each append; a careless one just writes.
[[noreturn]] void WriterMain(const std::string& path, int stopFd, int resultFd, bool cooperating) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    long written = 0;
    if (fd >= 0) {
        ::fcntl(stopFd, F_SETFL, O_NONBLOCK);
        for (; written < kMaxLines; ++written) {
            char c;
            // The first lines come whatever happens, so that the reads meet
            // a file that is growing.
            if (written >= kFirstLines && written % 32 == 0 && ::read(stopFd, &c, 1) == 0) break;
            const std::string line = Expected(written).FormatLine();
            if (cooperating && ::flock(fd, LOCK_EX) != 0) break;
            const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
            if (cooperating) ::flock(fd, LOCK_UN);
            if (!ok) break;
        }
        ::close(fd);
    }
    (void)!::write(resultFd, &written, sizeof written);
    ::_exit(0);
}

struct Seen {
    long torn = 0;         // records that are not the line written at their place
    long gaps = 0;         // reads whose records are not one run of lines
    long badLines = 0;     // reads that reported bad lines
    long firstWhole = -1;  // lines of the first whole load, which meets the writer at work
};

// Checks that the records are lines first..first+n-1 of the writer, for some
// first; returns n. A record that is no writer line at all counts as torn.
long CheckRun(const std::vector<ProtoRecord>& records, Seen& seen) {
    long expected = -1;
    for (const ProtoRecord& r : records) {
        const long i = r.project.size() > 1 ? std::atol(r.project.c_str() + 1) : -1;
        if (i < 0 || i >= kMaxLines || !(r == Expected(i))) {
            ++seen.torn;
            continue;
        }
        if (expected >= 0 && i != expected) ++seen.gaps;
        expected = i + 1;
    }
    return static_cast<long>(records.size());
}

void ReadWhileWriting(bool cooperating, Seen& seen, long& written, long& finalCount) {
    TempDir folder("kavus-faults-");
    const std::string path = folder.Write("growing.wlg", "");
    g_base = Local(2024, 3, 20, 8, 0);
    FixedClock clock(Local(2024, 3, 31, 12, 0));
    ScopedClock useClock(clock);

    int stop[2], result[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(stop[1]);
        ::close(result[0]);
        WriterMain(path, stop[0], result[1], cooperating);
    }
    ::close(stop[0]);
    ::close(result[1]);

    // Reading starts once the writer has.
    while (std::filesystem::file_size(path) == 0) ::sched_yield();

    long lastWhole = 0;
    for (int read = 0; read < kReads; ++read) {
        CLogParser parser;
        std::string errors;
        if (read % 8 == 0) {
            ASSERT_TRUE(parser.LoadProtocol(path, errors));
            const long n = CheckRun(parser.records, seen);
            if (!parser.records.empty() && !(parser.records.front() == Expected(0))) ++seen.gaps;
            EXPECT_GE(n, lastWhole) << "a later whole load lost lines";
            if (seen.firstWhole < 0) seen.firstWhole = n;
            lastWhole = n;
        } else if (read % 2 == 0) {
            ASSERT_TRUE(LoadProtocolTail(parser, path, errors));
            CheckRun(parser.records, seen);
        } else {
            bool wholeFile = false;
            const std::uint64_t window = 200 + static_cast<std::uint64_t>(read) * 7919 % 300000;
            ASSERT_TRUE(parser.ReadFileTail(path, window, wholeFile));
            errors = parser.errorText;
            CheckRun(parser.records, seen);
        }
        if (!errors.empty()) ++seen.badLines;
    }
    ::close(stop[1]);  // tells the writer to stop
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(::read(result[0], &written, sizeof written), static_cast<ssize_t>(sizeof written));
    ::close(result[0]);

    CLogParser parser;
    std::string errors;
    ASSERT_TRUE(parser.LoadProtocol(path, errors));
    EXPECT_EQ(errors, "");
    finalCount = CheckRun(parser.records, seen);
    EXPECT_LT(seen.firstWhole, written) << "the reads did not meet the writer at work";
}

TEST(GrowingProtocol, CooperatingWriterIsNeverSeenHalfWay) {
    Seen seen;
    long written = 0, finalCount = 0;
    ReadWhileWriting(true, seen, written, finalCount);
    EXPECT_EQ(seen.torn, 0);
    EXPECT_EQ(seen.gaps, 0);
    EXPECT_EQ(seen.badLines, 0);
    EXPECT_GT(written, 0);
    EXPECT_EQ(finalCount, written) << "every appended line is found afterwards";
}

// A writer that takes no lock can still be caught in the middle of an append;
// the unfinished line is then left for the next read, unless the read falls
// between the two halves of an append that crosses a page, which no reader
// can tell from a finished line (counted, not failed). Nothing is lost.
TEST(GrowingProtocol, CarelessWriterLosesNoLine) {
    Seen seen;
    long written = 0, finalCount = 0;
    ReadWhileWriting(false, seen, written, finalCount);
    EXPECT_EQ(seen.gaps, 0);
    EXPECT_GT(written, 0);
    EXPECT_EQ(finalCount, written) << "every appended line is found afterwards";
    RecordProperty("torn_records", static_cast<int>(seen.torn));
    RecordProperty("reads_with_bad_lines", static_cast<int>(seen.badLines));
}

}  // namespace
}  // namespace kavus::test
