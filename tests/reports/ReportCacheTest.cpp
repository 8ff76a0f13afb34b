// What a report takes from a protocol through the cache is exactly what a
// full read takes, while the protocol grows, is rewritten and damaged; the
// cache reads only what was appended, and a cache file that does not check
// out is rebuilt, never used.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ReportTestSupport.h"
#include "common/CliRun.h"
#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/ScriptedReportPrompts.h"
#include "common/TempDir.h"
#include "platform/Clock.h"
#include "platform/ContentDigest.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolRead.h"
#include "reports/IntervalStore.h"
#include "reports/ProtocolIntervals.h"
#include "reports/ReportCache.h"
#include "reports/ReportRun.h"
#include "reports/UsageStatisticsReport.h"

namespace kavus {
namespace {

using Row = std::tuple<TimeValue, std::int64_t, std::string, std::string, std::string, std::int32_t>;

struct Taken {
    std::vector<Row> rows;
    std::string errors;
    bool operator==(const Taken&) const = default;
};

Taken FromYield(const std::string& path, const ProtocolYield& y) {
    Taken t;
    for (const YieldInterval& i : y.intervals)
        t.rows.emplace_back(i.time, i.duration, y.names[i.user], y.names[i.project], y.names[i.task],
                            i.projectType);
    if (!y.lineErrors.empty()) {
        t.errors = PathToCp1251(path) + "\r\n" + std::string(AbnormalEndNotice()) + "\r\n" + y.lineErrors;
    }
    return t;
}

// The reports' reading through CLogParser records, the reference.
Taken Reference(const std::string& path) {
    IntervalStore store;
    LoadProtocolIntoByRecords(path, store);
    Taken t;
    for (const CompactInterval& c : store.intervals) {
        const ActivityInterval a = Expand(store, c);
        t.rows.emplace_back(a.time, a.duration, a.user, a.project, a.task, a.projectType);
    }
    t.errors = store.loadErrors;
    return t;
}

class Lines {
public:
    explicit Lines(unsigned seed) : random_(seed) {}
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    std::string Line(TimeValue& t) {
        t += Pick(0, 6) == 0 ? 0 : Pick(30, 1800);
        if (Pick(0, 25) == 0) t -= Pick(60, 7200);  // a clock set back
        switch (Pick(0, 30)) {
            case 0:
                return "2;xx;U\r\n";
            case 1:
                return "\"open;quote\r\n";
            case 2:
                return "\r\n";
            default:
                break;
        }
        const int s = Pick(0, 9);
        static const char* const users[] = {"U", "U", "", "Иванов"};
        static const char* const projects[] = {"A", "B", "", "=cmd"};
        const char* const user = users[Pick(0, 3)];
        const char* const project = projects[Pick(0, 3)];
        const char* const task = Pick(0, 1) ? "T" : "T;2";
        return test::Line(s < 5 ? Activity : (s < 8 ? Presence : WorkFinished), t, user, project, task,
                          Pick(0, 4));
    }

private:
    std::mt19937 random_;
};

void Touch(const std::string& path, int step) {
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(step + 1));
}

TEST(ReportCache, TakesWhatAFullReadTakesWhileProtocolsGrowAndChange) {
    test::TempDir folder;
    const ReportCache cache(folder.File("cache"));
    const std::string path = folder.File("p.wlg");
    int appended = 0, unchanged = 0, full = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        Lines lines(seed);
        TimeValue t = test::Local(2024, 3, 1, 8, 0);
        std::string content;
        for (int i = lines.Pick(0, 300); i > 0; --i) content += lines.Line(t);
        test::WriteBytes(path, content);
        std::string pending;
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(step);
            const int action = lines.Pick(0, 99);
            if (action < 55) {
                std::string more = pending;
                pending.clear();
                for (int i = lines.Pick(0, 30); i > 0; --i) more += lines.Line(t);
                if (lines.Pick(0, 4) == 0) {
                    // The old end falls inside a record.
                    const std::string last = lines.Line(t);
                    const auto cut =
                        static_cast<std::size_t>(lines.Pick(1, static_cast<int>(last.size()) - 1));
                    more += last.substr(0, cut);
                    pending = last.substr(cut);
                }
                test::AppendBytes(path, more);
            } else if (action < 62) {
                // Rewritten, as an edit would: shorter, or as long with a name changed.
                std::string bytes = test::ReadBytes(path);
                if (action < 59) {
                    bytes.resize(bytes.size() * static_cast<std::size_t>(lines.Pick(40, 99)) / 100);
                    pending.clear();
                } else if (const std::size_t at = bytes.find('A'); at != std::string::npos) {
                    bytes[at] = 'B';
                }
                test::WriteBytes(path, bytes);
                Touch(path, step);
            } else if (action < 64) {
                test::AppendBytes(path, pending + std::string(3, '\0') + lines.Line(t));
                pending.clear();
            }
            ProtocolYield yield;
            CacheReadStats stats;
            ASSERT_TRUE(cache.Read(path, yield, &stats));
            ASSERT_EQ(FromYield(path, yield), Reference(path)) << "read as " << static_cast<int>(stats.how);
            appended += stats.how == CacheReadStats::How::Appended;
            unchanged += stats.how == CacheReadStats::How::Unchanged;
            full += stats.how == CacheReadStats::How::Full;
        }
    }
    EXPECT_GT(appended, 150);
    EXPECT_GT(unchanged, 60);
    EXPECT_GT(full, 30);
}

TEST(ReportCache, ReadsOnlyTheAppendedBytes) {
    test::TempDir folder;
    const ReportCache cache(folder.File("cache"));
    Lines lines(99);
    TimeValue t = test::Local(2024, 3, 1, 8, 0);
    std::string content;
    for (int i = 0; i < 20000; ++i) content += lines.Line(t);
    // Read in full, the protocol comes in several pieces, each parsed on its
    // own: lines that repeat the names of a line in the piece before, and
    // the digests of its first and last bytes taken across pieces.
    ASSERT_GT(content.size(), 3 * kProtocolTextPiece);
    const std::string path = folder.Write("p.wlg", content);
    ProtocolYield yield;
    CacheReadStats stats;
    ASSERT_TRUE(cache.Read(path, yield, &stats));
    EXPECT_EQ(stats.how, CacheReadStats::How::Full);
    EXPECT_TRUE(stats.stored);
    EXPECT_EQ(stats.bytesRead, content.size());
    EXPECT_EQ(FromYield(path, yield), Reference(path));

    ASSERT_TRUE(cache.Read(path, yield, &stats));
    EXPECT_EQ(stats.how, CacheReadStats::How::Unchanged);
    EXPECT_EQ(stats.bytesRead, 0u);

    std::string more;
    TimeValue later = t + 3600;
    for (int i = 0; i < 20; ++i) more += lines.Line(later);
    test::AppendBytes(path, more);
    ASSERT_TRUE(cache.Read(path, yield, &stats));
    EXPECT_EQ(stats.how, CacheReadStats::How::Appended);
    EXPECT_LE(stats.bytesRead, more.size() + 2 * 4096);
    EXPECT_EQ(FromYield(path, yield), Reference(path));
}

// The cache folder may be one that others can write (KAVUS_CACHE_DIR set to
// a shared place): an entry that is not this account's own file with one
// name (a link or a pipe put at its name included) is neither trusted nor
// written into, and the next store replaces it.
TEST(ReportCache, AnEntryThatIsNotThisAccountsOwnFileIsNeitherUsedNorWrittenInto) {
    enum class Planted { ForeignOwner, SecondName, Link, Pipe };
    const char* const names[] = {"another account's entry", "a second name of a file",
                                 "a link to a valid entry", "a pipe, which must not hang the read"};
    for (const Planted planted : {Planted::ForeignOwner, Planted::SecondName, Planted::Link, Planted::Pipe}) {
        SCOPED_TRACE(names[static_cast<int>(planted)]);
        if (planted == Planted::ForeignOwner && ::geteuid() != 0) {
            std::printf("  skipped without root: another account's entry\n");
            continue;
        }
        test::TempDir folder;
        const ReportCache cache(folder.File("cache"));
        Lines lines(7);
        TimeValue t = test::Local(2024, 3, 1, 8, 0);
        std::string content;
        for (int i = 0; i < 50; ++i) content += lines.Line(t);
        const std::string path = folder.Write("p.wlg", content);
        ProtocolYield yield;
        CacheReadStats stats;
        ASSERT_TRUE(cache.Read(path, yield, &stats));
        ASSERT_TRUE(stats.stored);
        // The entry as it is, now someone else's (a valid one, so that only
        // its owner or its second name can tell).
        const std::string entry = cache.EntryPath(path);
        const std::string other = folder.File("theirs");
        if (planted == Planted::ForeignOwner) {
            ASSERT_EQ(::chown(entry.c_str(), 54321, 54321), 0);
        } else {
            std::filesystem::rename(entry, other);
            if (planted == Planted::SecondName) std::filesystem::create_hard_link(other, entry);
            if (planted == Planted::Link) std::filesystem::create_symlink(other, entry);
            if (planted == Planted::Pipe) {
                ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
            }
        }
        const std::string plantedBytes = planted == Planted::Pipe ? std::string() : test::ReadBytes(entry);

        test::AppendBytes(path, lines.Line(t));
        ASSERT_TRUE(cache.Read(path, yield, &stats));
        EXPECT_EQ(stats.how, CacheReadStats::How::Full);
        EXPECT_EQ(FromYield(path, yield), Reference(path));
        EXPECT_TRUE(stats.stored);
        if (planted == Planted::SecondName || planted == Planted::Link) {
            EXPECT_TRUE(test::ReadBytes(other) == plantedBytes) << "the planted file was written into";
        }
        struct stat st {};
        ASSERT_EQ(::lstat(entry.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_nlink, 1u);
    }
}

TEST(ReportCache, ACacheFileThatDoesNotCheckOutIsRebuilt) {
    test::TempDir folder;
    const ReportCache cache(folder.File("cache"));
    Lines lines(5);
    TimeValue t = test::Local(2024, 3, 1, 8, 0);
    std::string a, b;
    for (int i = 0; i < 400; ++i) a += lines.Line(t);
    for (int i = 0; i < 300; ++i) b += lines.Line(t);
    const std::string pathA = folder.Write("a.wlg", a);
    const std::string pathB = folder.Write("b.wlg", b);
    ProtocolYield yield;
    ASSERT_TRUE(cache.Read(pathA, yield));
    ASSERT_TRUE(cache.Read(pathB, yield));
    const std::string good = test::ReadBytes(cache.EntryPath(pathA));
    ASSERT_FALSE(good.empty());

    const std::string flipped = [&] {
        std::string s = good;
        s[s.size() / 2] = static_cast<char>(s[s.size() / 2] ^ 0x10);
        return s;
    }();
    // The first interval's names changed and the digests made anew: a file
    // that checks out as bytes but whose numbers are not what the cache
    // writes. The entry: magic, version, the path, the stamp, two digests
    // and the count of intervals; the intervals; the rest, which begins with
    // the count of blocks of 256 intervals and their sums of 56 bytes each
    // (the block's digest at 24), with a check over all but the intervals at
    // the end.
    ASSERT_TRUE(cache.Read(pathA, yield));
    const std::size_t headerSize = 8 + 4 + 8 + pathA.size() + 5 * 8 + 2 * 8 + 8;
    const auto countOf = [&](const std::string& s) {
        std::uint64_t count = 0;
        std::memcpy(&count, s.data() + headerSize - 8, 8);
        return static_cast<std::size_t>(count);
    };
    const auto redigest = [&](std::string& s) {
        const std::size_t count = countOf(s);
        const std::size_t blockEnd = headerSize + count * 32;
        std::uint64_t blocks = 0;
        std::memcpy(&blocks, s.data() + blockEnd, 8);
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t n = std::min<std::size_t>(256, count - b * 256);
            const std::uint64_t digest =
                ContentDigest(std::string_view(s).substr(headerSize + b * 256 * 32, n * 32));
            std::memcpy(s.data() + blockEnd + 8 + b * 56 + 24, &digest, 8);
        }
        const std::uint64_t check =
            ContentDigest(s.substr(0, headerSize) + s.substr(blockEnd, s.size() - 8 - blockEnd));
        std::memcpy(s.data() + s.size() - 8, &check, 8);
    };
    const std::size_t firstInterval = headerSize;
    ASSERT_LT(firstInterval + 32 + 8, good.size());
    const auto renumbered = [&](std::uint32_t user, std::uint32_t project, std::uint32_t task) {
        std::string s = good;
        std::memcpy(s.data() + firstInterval + 16, &user, 4);
        std::memcpy(s.data() + firstInterval + 20, &project, 4);
        std::memcpy(s.data() + firstInterval + 24, &task, 4);
        redigest(s);
        return s;
    };
    const std::uint32_t known = static_cast<std::uint32_t>(yield.names.size());
    ASSERT_GE(known, 3u);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"the same numbers, digests made anew (the check itself)", renumbered(0, 1, 2)},
        {"names out of the order the intervals meet them", renumbered(1, 0, 2)},
        {"a name number beyond the names", renumbered(0, 1, known + 7)},
        {"a duration below zero, digests made anew",
         [&] {
             std::string s = good;
             const std::int64_t duration = -60;
             std::memcpy(s.data() + firstInterval + 8, &duration, 8);
             redigest(s);
             return s;
         }()},
        {"a time beyond any stamp, digests made anew",
         [&] {
             std::string s = good;
             const TimeValue time = std::numeric_limits<TimeValue>::max() - 5;
             std::memcpy(s.data() + firstInterval, &time, 8);
             redigest(s);
             return s;
         }()},
        {"a block's sum changed, digests made anew",
         [&] {
             std::string s = good;
             // The first sum's seconds: after the blocks and the count of sums.
             const std::size_t blockEnd = headerSize + countOf(s) * 32;
             std::uint64_t blocks = 0;
             std::memcpy(&blocks, s.data() + blockEnd, 8);
             const std::size_t seconds = blockEnd + 8 + blocks * 56 + 8 + 8;
             std::int64_t value = 0;
             std::memcpy(&value, s.data() + seconds, 8);
             value += 60;
             std::memcpy(s.data() + seconds, &value, 8);
             redigest(s);
             return s;
         }()},
        {"a block's first two sums in the other order, digests made anew",
         [&] {
             std::string s = good;
             const std::size_t blockEnd = headerSize + countOf(s) * 32;
             std::uint64_t blocks = 0;
             std::memcpy(&blocks, s.data() + blockEnd, 8);
             const std::size_t first = blockEnd + 8 + blocks * 56 + 8;
             std::uint32_t sumsOfFirst = 0;
             std::memcpy(&sumsOfFirst, s.data() + blockEnd + 8 + 40, 4);
             EXPECT_GE(sumsOfFirst, 2u) << "the first block meets two users or types";
             std::swap_ranges(s.begin() + static_cast<std::ptrdiff_t>(first),
                              s.begin() + static_cast<std::ptrdiff_t>(first + 16),
                              s.begin() + static_cast<std::ptrdiff_t>(first + 16));
             redigest(s);
             return s;
         }()},
        {"an entry of the format before",
         [&] {
             std::string s = good;
             const std::uint32_t before = 3;
             std::memcpy(s.data() + 8, &before, 4);
             redigest(s);
             return s;
         }()},
        {"one byte changed", flipped},
        {"cut short", good.substr(0, good.size() - 9)},
        {"empty", ""},
        {"another program's file", "KVSRCACH but not ours at all"},
        {"the entry of another protocol", test::ReadBytes(cache.EntryPath(pathB))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(cache.EntryPath(pathA), c.bytes);
        CacheReadStats stats;
        ASSERT_TRUE(cache.Read(pathA, yield, &stats));
        if (&c == &cases[0]) {
            EXPECT_EQ(stats.how, CacheReadStats::How::Unchanged);
            continue;
        }
        EXPECT_EQ(stats.how, CacheReadStats::How::Full);
        EXPECT_TRUE(stats.stored);
        EXPECT_EQ(FromYield(pathA, yield), Reference(pathA));
        ASSERT_TRUE(cache.Read(pathA, yield, &stats));
        EXPECT_EQ(stats.how, CacheReadStats::How::Unchanged);
    }

    // After growth only the header and what follows the old intervals are
    // written: a store cut short between the two, or two stores mixed, leave
    // an entry that is rebuilt, not one that looks like either.
    test::WriteBytes(cache.EntryPath(pathA), good);
    std::string more;
    for (int i = 0; i < 50; ++i) more += lines.Line(t);
    test::AppendBytes(pathA, more);
    CacheReadStats stats;
    ASSERT_TRUE(cache.Read(pathA, yield, &stats));
    ASSERT_EQ(stats.how, CacheReadStats::How::Appended);
    ASSERT_TRUE(stats.stored);
    const std::string grown = test::ReadBytes(cache.EntryPath(pathA));
    ASSERT_GT(grown.size(), good.size());
    const std::size_t oldCount = countOf(good);
    ASSERT_GT(oldCount, 0u);
    const auto oldBlock = static_cast<std::size_t>(oldCount) * 32;
    EXPECT_EQ(grown.substr(headerSize, oldBlock), good.substr(headerSize, oldBlock))
        << "the intervals before the old end stay as they were";
    const struct {
        const char* name;
        std::string bytes;
    } torn[] = {
        {"the new header over the old rest", grown.substr(0, headerSize) + good.substr(headerSize)},
        {"the old header over the new rest", good.substr(0, headerSize) + grown.substr(headerSize)},
        {"the new rest not cut to its end", grown + good.substr(0, 100)},
    };
    for (const auto& c : torn) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(cache.EntryPath(pathA), c.bytes);
        ASSERT_TRUE(cache.Read(pathA, yield, &stats));
        EXPECT_EQ(stats.how, CacheReadStats::How::Full);
        EXPECT_EQ(FromYield(pathA, yield), Reference(pathA));
        ASSERT_TRUE(cache.Read(pathA, yield, &stats));
        EXPECT_EQ(stats.how, CacheReadStats::How::Unchanged);
        EXPECT_EQ(test::ReadBytes(cache.EntryPath(pathA)), grown);
    }

    // A protocol of one user switching between two project types, as most
    // are, whose blocks' sums are checked the quick way: forged the same
    // ways, its entry is rebuilt too.
    std::string c;
    TimeValue tc = test::Local(2024, 3, 1, 8, 0);
    for (int i = 0; i < 300; ++i)
        c += test::Line(Activity, tc += 600, "U", i % 2 ? "A" : "B", "T", 1 + i % 2);
    const std::string pathC = folder.Write("c.wlg", c);
    ASSERT_EQ(pathC.size(), pathA.size()) << "the header's size above holds";
    ASSERT_TRUE(cache.Read(pathC, yield));
    const std::string goodC = test::ReadBytes(cache.EntryPath(pathC));
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "two sums in the other order" : "a sum changed");
        std::string s = goodC;
        const std::size_t blockEnd = headerSize + countOf(s) * 32;
        std::uint32_t sumsOfFirst = 0;
        std::memcpy(&sumsOfFirst, s.data() + blockEnd + 8 + 40, 4);
        ASSERT_EQ(sumsOfFirst, 2u);
        std::uint64_t blocks = 0;
        std::memcpy(&blocks, s.data() + blockEnd, 8);
        const std::size_t first = blockEnd + 8 + blocks * 56 + 8;
        if (swapped) {
            std::swap_ranges(s.begin() + static_cast<std::ptrdiff_t>(first),
                             s.begin() + static_cast<std::ptrdiff_t>(first + 16),
                             s.begin() + static_cast<std::ptrdiff_t>(first + 16));
        } else {
            std::int64_t seconds = 0;
            std::memcpy(&seconds, s.data() + first + 8, 8);
            seconds += 60;
            std::memcpy(s.data() + first + 8, &seconds, 8);
        }
        redigest(s);
        test::WriteBytes(cache.EntryPath(pathC), s);
        CacheReadStats stats;
        ASSERT_TRUE(cache.Read(pathC, yield, &stats));
        EXPECT_EQ(stats.how, CacheReadStats::How::Full);
        EXPECT_EQ(FromYield(pathC, yield), Reference(pathC));
        ASSERT_TRUE(cache.Read(pathC, yield, &stats));
        EXPECT_EQ(stats.how, CacheReadStats::How::Unchanged) << "the entry rebuilt checks out";
    }
}

// The console's own rewrites (an edit saved in the viewer, `kavus-cli
// rewrite`) come right after a report has read the protocol, and an edit may
// keep the length, even the whole content: the cache must not take such a
// protocol for unchanged, nor for one that merely grew.
TEST(ReportCache, FollowsTheConsolesOwnRewrites) {
    test::TempDir folder;
    const ReportCache cache(folder.File("cache"));
    Lines lines(23);
    TimeValue t = test::Local(2024, 3, 1, 8, 0);
    std::string content;
    for (int i = 0; i < 300; ++i) content += lines.Line(t);
    const std::string path = folder.Write("p.wlg", content);
    const auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        ProtocolYield yield;
        ASSERT_TRUE(cache.Read(path, yield));
        EXPECT_EQ(FromYield(path, yield), Reference(path));
    };
    check("first read");
    const auto edit = [&](const std::function<void(std::vector<ProtoRecord>&)>& change) {
        CLogParser parser;
        std::string errors, saveErrors;
        ASSERT_TRUE(parser.LoadProtocol(path, errors));
        change(parser.records);
        ASSERT_TRUE(parser.SaveProtocol(path, saveErrors)) << saveErrors;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A name for another of its length: the file keeps its length.
        edit([](std::vector<ProtoRecord>& records) {
            for (ProtoRecord& r : records)
                if (r.project == "A") r.project = "B";
        });
        check("a name changed");
        edit([](std::vector<ProtoRecord>& records) {
            for (ProtoRecord& r : records)
                if (r.project == "B") r.project = "A";
        });
        check("and changed back");
        edit([](std::vector<ProtoRecord>& records) {
            for (ProtoRecord& r : records)
                if (r.status == Activity) r.task = "X";
        });
        check("shorter");
        ASSERT_EQ(test::RunCliLine("rewrite " + path).exitCode, 0);
        check("rewritten unchanged by kavus-cli");
        test::AppendBytes(path, lines.Line(t) + lines.Line(t));
        check("grown");
    }
}

TEST(ReportCache, PruningRemovesWhatNoLongerServes) {
    namespace fs = std::filesystem;
    test::TempDir folder;
    const std::string cacheFolder = folder.File("cache");
    const ReportCache cache(cacheFolder);
    Lines lines(41);
    TimeValue t = test::Local(2024, 3, 1, 8, 0);
    std::vector<std::string> paths;
    for (const char* name : {"a.wlg", "b.wlg", "c.wlg", "d.wlg", "e.wlg"}) {
        std::string content;
        for (int i = 0; i < 200; ++i) content += lines.Line(t);
        paths.push_back(folder.Write(name, content));
        ProtocolYield yield;
        ASSERT_TRUE(cache.Read(paths.back(), yield));
        ASSERT_TRUE(test::Exists(cache.EntryPath(paths.back())));
    }
    const auto age = [](const std::string& file, int days) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24) * days);
    };
    // a: its protocol deleted; b: not written for 90 days; c, d: d older,
    // and the cap leaves room for one of them; e: an entry's name, not ours
    // inside; and what is not the cache's own stays whatever it is.
    fs::remove(paths[0]);
    age(cache.EntryPath(paths[1]), 90);
    age(cache.EntryPath(paths[2]), 1);
    age(cache.EntryPath(paths[3]), 2);
    test::WriteBytes(cache.EntryPath(paths[4]), "not an entry");
    const std::string stale = cache.EntryPath(paths[2]) + ".123.tmp";
    const std::string fresh = cache.EntryPath(paths[3]) + ".456.tmp";
    test::WriteBytes(stale, "left by a writer that died");
    test::WriteBytes(fresh, "being written");
    age(stale, 1);
    const std::string foreign = cacheFolder + "/notes.txt";
    const std::string oldForeign = cacheFolder + "/0123456789abcdef.kvc.bak";
    test::WriteBytes(foreign, "the user's own");
    test::WriteBytes(oldForeign, "the user's own");
    age(foreign, 400);
    age(oldForeign, 400);

    const std::uint64_t cSize = fs::file_size(cache.EntryPath(paths[2]));
    const CachePruneResult result = PruneReportCache(cacheFolder, CachePruneRules{60, cSize + 10});
    EXPECT_FALSE(test::Exists(cache.EntryPath(paths[0])));
    EXPECT_FALSE(test::Exists(cache.EntryPath(paths[1])));
    EXPECT_TRUE(test::Exists(cache.EntryPath(paths[2])));
    EXPECT_FALSE(test::Exists(cache.EntryPath(paths[3])));
    EXPECT_FALSE(test::Exists(cache.EntryPath(paths[4])));
    EXPECT_FALSE(test::Exists(stale));
    EXPECT_TRUE(test::Exists(fresh));
    EXPECT_TRUE(test::Exists(foreign));
    EXPECT_TRUE(test::Exists(oldForeign));
    EXPECT_EQ(result.removed, 5u);
    EXPECT_EQ(result.kept, 1u);
    EXPECT_EQ(result.bytesKept, cSize);

    // An entry whose protocol's folder cannot be reached stays: the share
    // may only be offline.
    // An entry whose protocol's folder went with the folder around it stays:
    // the share may only be offline. One whose folder alone went is gone.
    std::string offline, removed;
    {
        test::TempDir share;
        const std::string record = "1;20240301080000;U;A;T;1\r\n";
        fs::create_directories(share.File("dept/sub"));
        fs::create_directories(share.File("other"));
        const std::string far = share.Write("dept/sub/f.wlg", record);
        const std::string near = share.Write("other/g.wlg", record);
        ProtocolYield yield;
        ASSERT_TRUE(cache.Read(far, yield));
        ASSERT_TRUE(cache.Read(near, yield));
        offline = cache.EntryPath(far);
        removed = cache.EntryPath(near);
        fs::remove_all(share.File("dept"));
        fs::remove_all(share.File("other"));
        (void)PruneReportCache(cacheFolder);
    }
    EXPECT_TRUE(test::Exists(offline));
    EXPECT_FALSE(test::Exists(removed));
    EXPECT_TRUE(test::Exists(cache.EntryPath(paths[2])));

    // A report prunes by itself, once a day.
    age(cache.EntryPath(paths[2]), 70);
    cache.PruneWhenDue();
    EXPECT_FALSE(test::Exists(cache.EntryPath(paths[2])));
    ProtocolYield yield;
    ASSERT_TRUE(cache.Read(paths[2], yield));
    age(cache.EntryPath(paths[2]), 70);
    cache.PruneWhenDue();
    EXPECT_TRUE(test::Exists(cache.EntryPath(paths[2])));
    EXPECT_EQ(FromYield(paths[2], yield), Reference(paths[2]));

    // A cache that the first report makes counts its day from then: the
    // report after it does not go through every entry.
    const ReportCache made(folder.File("made"));
    made.PruneWhenDue();
    ASSERT_TRUE(made.Read(paths[2], yield));
    age(made.EntryPath(paths[2]), 70);
    made.PruneWhenDue();
    EXPECT_TRUE(test::Exists(made.EntryPath(paths[2])));
}

// Everything a report gathers: intervals with their names, the name lists
// and the load errors.
std::string StoreText(const IntervalStore& store) {
    std::string text = store.loadErrors + "\n";
    for (const CompactInterval& c : store.intervals) {
        const ActivityInterval a = Expand(store, c);
        text += std::to_string(a.time) + ";" + std::to_string(a.duration) + ";" + a.user + ";" + a.project +
                ";" + a.task + ";" + std::to_string(a.projectType) + "\n";
    }
    for (const auto* list : {&store.users, &store.projects, &store.tasks})
        for (const std::string& name : store.NameList(*list)) text += name + "|";
    return text;
}

TEST(ReportCache, AGatherThroughTheCacheIsTheGatherWithoutIt) {
    test::TempDir dir;
    const std::vector<std::string> paths =
        test::GenerateProtocols(dir.File("protocols"), "--users 12 --days 40 --seed 3 --now 20240405143000");
    ASSERT_EQ(paths.size(), 12u);
    const auto gather = [&](const std::string& cacheFolder, unsigned threads) {
        IntervalStore store;
        GatherOptions options;
        options.threads = threads;
        options.cacheFolder = cacheFolder;
        EXPECT_TRUE(GatherIntervals(paths, store, options));
        return StoreText(store);
    };
    const std::string cacheFolder = dir.File("cache");
    Lines lines(17);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        if (round == 2) {
            // Every protocol grows by records of the next days; one is cut.
            TimeValue t = test::Local(2024, 4, 6, 8, 0);
            for (const std::string& path : paths) {
                std::string more;
                for (int i = 0; i < 25; ++i) more += lines.Line(t);
                test::AppendBytes(path, more);
            }
            std::string bytes = test::ReadBytes(paths[3]);
            test::WriteBytes(paths[3], bytes.substr(0, bytes.size() / 2));
            Touch(paths[3], round);
        }
        const std::string expected = gather({}, 1);
        EXPECT_EQ(gather(cacheFolder, 1), expected);
        EXPECT_EQ(gather(cacheFolder, 4), expected);
    }
}

// Protocols appended one after the other to one store, whose names are
// then numbered otherwise than each protocol's own, from a full read and
// from the entries.
TEST(ReportCache, ProtocolsAppendedToOneStoreAreAsWithoutTheCache) {
    test::TempDir dir;
    const std::vector<std::string> paths =
        test::GenerateProtocols(dir.File("protocols"), "--users 4 --days 9 --seed 5 --now 20240405143000");
    ASSERT_EQ(paths.size(), 4u);
    const ReportCache cache(dir.File("cache"));
    IntervalStore expected;
    for (const std::string& path : paths) LoadProtocolInto(path, expected);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "read in full" : "from the entries");
        IntervalStore got;
        for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
            IntervalStore one;
            LoadProtocolThroughCache(cache, *it, one);
        }
        for (const std::string& path : paths) LoadProtocolThroughCache(cache, path, got);
        EXPECT_EQ(StoreText(got), StoreText(expected));
    }
}

// Everything a run of either report shows with these prompts: the load
// errors, the dialogs, the warnings and the file.
std::vector<std::string> ReportRun(test::ScriptedPromptsOf<ReportPrompts>& prompts,
                                   const std::vector<std::string>& paths, const std::string& cacheFolder,
                                   unsigned threads, std::int64_t limit, bool consolidated) {
    prompts.savePath = "report.csv";
    test::MemoryReportFile file;
    ReportContext context{prompts, limit, GatherOptions{threads, {}, cacheFolder}, test::OpenerOf(file)};
    const ReportOutcome outcome =
        consolidated ? RunConsolidatedReport(paths, context) : RunUsageStatisticsReport(paths, context);
    EXPECT_EQ(outcome, ReportOutcome::Written);
    prompts.log.push_back(file.bytes);
    return prompts.log;
}

std::vector<std::string> ReportRun(const std::vector<std::string>& paths, const std::string& cacheFolder,
                                   unsigned threads, const ConsolidatedParams& params, std::int64_t limit,
                                   bool consolidated) {
    test::ScriptedReportPrompts prompts;
    prompts.usage = UsageStatisticsParams{params.startTime, params.endTime, params.userFilter};
    prompts.consolidated = params;
    return ReportRun(prompts, paths, cacheFolder, threads, limit, consolidated);
}

// Reports through the cache, on one thread and on several, are the reports
// without it, for random periods, filters and warning limits, while the
// protocols grow (also by the same records in several of them, so that
// intervals of equal time meet across protocols), are rewritten and cut.
TEST(ReportCache, ReportsThroughTheCacheAreTheReportsWithoutItForAnyPeriodAndFilter) {
    test::TempDir dir;
    FixedClock clock(test::Local(2024, 4, 20, 12));
    ScopedClock useClock(clock);
    const std::vector<std::string> paths =
        test::GenerateProtocols(dir.File("protocols"), "--users 9 --days 12 --seed 11 --now 20240405143000");
    ASSERT_EQ(paths.size(), 9u);
    const std::string cacheFolder = dir.File("cache");
    std::mt19937 random(23);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    Lines lines(29);
    TimeValue next = test::Local(2024, 4, 5, 15);
    // Filters on names that are there, on the empty name and on none.
    IntervalStore first;
    ASSERT_TRUE(GatherIntervals(paths, first));
    std::vector<std::string> users = first.NameList(first.users);
    std::vector<std::string> projects = first.NameList(first.projects);
    ASSERT_GE(users.size(), 3u);
    ASSERT_GE(projects.size(), 2u);
    users.resize(3);
    projects.resize(2);
    users.insert(users.end(), {"", "U", "nobody"});
    projects.insert(projects.end(), {"", "A", "=cmd"});
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            std::string shared;
            TimeValue t = next;
            for (int i = pick(1, 12); i > 0; --i) shared += lines.Line(t);
            for (const std::string& path : paths) {
                if (pick(0, 2) == 0) continue;
                TimeValue own = t;
                std::string more = pick(0, 1) ? shared : std::string();
                for (int i = pick(0, 15); i > 0; --i) more += lines.Line(own);
                test::AppendBytes(path, more);
            }
            next = t + pick(600, 30000);
            if (round % 4 == 3) {
                // One protocol is cut, another rewritten at its start.
                const std::string& cut = paths[static_cast<std::size_t>(pick(0, 8))];
                const std::string bytes = test::ReadBytes(cut);
                test::WriteBytes(cut, bytes.substr(0, bytes.size() * 2 / 3));
                Touch(cut, round);
                const std::string& edited = paths[static_cast<std::size_t>(pick(0, 8))];
                std::string text = test::ReadBytes(edited);
                if (!text.empty()) text[0] = text[0] == '1' ? '2' : '1';
                test::WriteBytes(edited, text);
                Touch(edited, round);
            }
        }
        for (int query = 0; query < 3; ++query) {
            ConsolidatedParams params;
            params.startTime = test::Local(2024, 3, 24 + pick(0, 12), pick(0, 23));
            params.endTime = params.startTime + pick(0, 20) * 86400 + pick(0, 86399);
            if (pick(0, 2) == 0) params.userFilter = users[static_cast<std::size_t>(pick(0, 5))];
            if (pick(0, 3) == 0) params.projectFilter = projects[static_cast<std::size_t>(pick(0, 4))];
            params.byDate = pick(0, 1);
            params.byUser = pick(0, 1);
            params.byProject = pick(0, 1);
            params.byTask = pick(0, 1);
            const std::int64_t limit = std::vector<std::int64_t>{0, 600, 3600, 4 * 3600}[pick(0, 3)];
            for (const bool consolidated : {false, true}) {
                SCOPED_TRACE(consolidated ? "consolidated" : "statistics");
                const std::vector<std::string> expected =
                    ReportRun(paths, {}, 1, params, limit, consolidated);
                EXPECT_EQ(ReportRun(paths, cacheFolder, 1, params, limit, consolidated), expected);
                EXPECT_EQ(ReportRun(paths, cacheFolder, 3, params, limit, consolidated), expected);
                EXPECT_EQ(ReportRun(paths, {}, 4, params, limit, consolidated), expected);
            }
        }
    }
}

// Statistics prompts that change files while the parameter dialog is open:
// after the protocols were read, before they are counted.
class ChangingPrompts final : public test::ScriptedPromptsOf<ReportPrompts> {
public:
    UsageStatisticsParams usage;
    std::function<void()> whileAsked;

    bool AskUsageStatisticsParams(const std::vector<std::string>&, UsageStatisticsParams& params) override {
        if (whileAsked) whileAsked();
        params = usage;
        return true;
    }
    bool AskConsolidatedParams(const std::vector<std::string>&, const std::vector<std::string>&,
                               const std::vector<std::string>&, ConsolidatedParams&) override {
        return false;
    }
};

std::vector<std::string> StatisticsRun(const std::vector<std::string>& paths, const std::string& cacheFolder,
                                       unsigned threads, TimeValue from, TimeValue to, std::int64_t limit,
                                       std::function<void()> whileAsked = {}) {
    ChangingPrompts prompts;
    prompts.usage = UsageStatisticsParams{from, to, {}};
    prompts.whileAsked = std::move(whileAsked);
    return ReportRun(prompts, paths, cacheFolder, threads, limit, false);
}

// A statistics report through the cache counts what the entries hold by its
// sums, and reads a block of intervals again only where the period's edge
// or a warning falls among them: after the protocols were read. Should the
// entry no longer hold that block as it was summed, the protocol's bytes up
// to where they were read give it; the report is still the one of the
// protocols as they were read. Only a protocol rewritten meanwhile, its
// entry gone too, cannot give it: the report says so.
TEST(ReportCache, BlocksReadAgainAfterTheProtocolsWereReadAreThoseSummed) {
    test::TempDir dir;
    FixedClock clock(test::Local(2024, 4, 20, 12));
    ScopedClock useClock(clock);
    const std::vector<std::string> paths =
        test::GenerateProtocols(dir.File("protocols"), "--users 3 --days 90 --seed 5 --now 20240405143000");
    ASSERT_EQ(paths.size(), 3u);
    const std::string cacheFolder = dir.File("cache");
    const ReportCache cache(cacheFolder);
    // The edges fall within blocks, and some intervals warn.
    const TimeValue from = test::Local(2024, 2, 7, 11, 17), to = test::Local(2024, 3, 22, 15, 41);
    const std::int64_t limit = 3 * 3600;
    const std::vector<std::string> expected = StatisticsRun(paths, {}, 1, from, to, limit);
    ASSERT_NE(expected.back().find(';'), std::string::npos);
    // The entries, from a first report.
    ASSERT_EQ(StatisticsRun(paths, cacheFolder, 1, from, to, limit), expected);
    for (const std::string& path : paths) {
        ProtocolYield yield;
        ASSERT_TRUE(cache.ReadSummed(path, yield));
        ASSERT_TRUE(yield.summed);
        EXPECT_GE(yield.summed->blocks.size(), 3u) << "a protocol of several blocks";
        EXPECT_LE(yield.intervals.size(), 2u) << "only the open records' intervals are held";
    }

    const auto entries = [&](const std::function<void(const std::string& entry)>& change) {
        return [&, change] {
            for (const std::string& path : paths) change(cache.EntryPath(path));
        };
    };
    const struct {
        const char* name;
        std::function<void()> whileAsked;
    } cases[] = {
        {"nothing changed", {}},
        {"the entries removed", entries([](const std::string& e) { std::filesystem::remove(e); })},
        {"the entries of other bytes",
         entries([](const std::string& e) { test::WriteBytes(e, "KVSRCACH"); })},
        {"the entries' intervals changed", entries([](const std::string& e) {
             std::string bytes = test::ReadBytes(e);
             for (std::size_t at = 200; at + 8 < bytes.size() / 2; at += 97)
                 bytes[at] = static_cast<char>(bytes[at] ^ 1);
             test::WriteBytes(e, bytes);
         })},
        {"the protocols grown and their entries removed",
         [&] {
             for (const std::string& path : paths) {
                 TimeValue t = test::Local(2024, 4, 5, 16);
                 test::AppendBytes(path, test::Line(Activity, t, "U", "A", "T", 1) +
                                             test::Line(Activity, t + 3600 * 5, "U", "B", "T", 2));
                 std::filesystem::remove(cache.EntryPath(path));
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const unsigned threads : {1u, 3u}) {
            EXPECT_EQ(StatisticsRun(paths, cacheFolder, threads, from, to, limit, c.whileAsked), expected);
            // Anew, for the next case, from the protocols as they are now.
            (void)StatisticsRun(paths, {}, 1, from, to, limit);
        }
        for (const std::string& path : paths) {
            ProtocolYield yield;
            ASSERT_TRUE(cache.Read(path, yield));
        }
    }

    // The first protocol rewritten from its start and its entry removed.
    const std::vector<std::string> log = StatisticsRun(paths, cacheFolder, 1, from, to, limit, [&] {
        std::string bytes = test::ReadBytes(paths[0]);
        bytes[0] = bytes[0] == '1' ? '2' : '1';
        test::WriteBytes(paths[0], bytes);
        std::filesystem::remove(cache.EntryPath(paths[0]));
    });
    bool told = false;
    for (const std::string& entry : log)
        told = told || entry.find("Не удалось открыть файл " + paths[0]) != std::string::npos;
    EXPECT_TRUE(told) << "a protocol whose intervals could not be read again is named: "
                      << testing::PrintToString(log);
}

// The statistics of protocols kept in runs of their own are those of all
// intervals merged by time, warnings and their order included, when equal
// times meet across protocols.
TEST(ReportCache, StatisticsOfRunsAreThoseOfTheMergedIntervals) {
    test::TempDir dir;
    Lines lines(41);
    std::vector<std::string> paths;
    std::string shared;
    TimeValue start = test::Local(2024, 3, 30, 9);  // across the change to summer time
    for (int i = 0; i < 40; ++i) shared += lines.Line(start);
    for (int f = 0; f < 8; ++f) {
        paths.push_back(dir.File("p" + std::to_string(f) + ".wlg"));
        if (f == 5) continue;  // never written
        TimeValue t = test::Local(2024, 3, 30, 8);
        std::string text = f % 2 ? shared : std::string();
        for (int i = 0; i < 150; ++i) text += lines.Line(t);
        test::WriteBytes(paths.back(), text);
    }
    IntervalStore merged, runs;
    ASSERT_TRUE(GatherIntervals(paths, merged, GatherOptions{1, {}, {}, false}));
    ASSERT_TRUE(merged.runs.empty());
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        ASSERT_TRUE(GatherIntervals(paths, runs, GatherOptions{threads, {}, {}, true}));
        ASSERT_EQ(runs.runs.size(), paths.size());
        EXPECT_TRUE(runs.intervals.empty());
        EXPECT_EQ(runs.loadErrors, merged.loadErrors);
        for (const auto list : {&IntervalStore::users, &IntervalStore::projects, &IntervalStore::tasks})
            EXPECT_EQ(runs.NameList(runs.*list), merged.NameList(merged.*list));
        for (const TimeValue from : {test::Local(2024, 3, 29), test::Local(2024, 3, 31, 2, 30)}) {
            for (const std::string& filter : {std::string(), std::string("U"), std::string("nobody")}) {
                for (const std::int64_t limit : {std::int64_t{0}, std::int64_t{1200}}) {
                    const TimeValue to = from + 3 * 86400;
                    std::string expectedWarnings, warnings;
                    const std::vector<UserTypeTotals> expected =
                        CountUsageStatistics(merged, from, to, filter, limit, expectedWarnings, 1);
                    const std::vector<UserTypeTotals> got =
                        CountUsageStatistics(runs, from, to, filter, limit, warnings, threads);
                    ASSERT_EQ(got.size(), expected.size());
                    for (std::size_t r = 0; r < got.size(); ++r) {
                        EXPECT_EQ(got[r].user, expected[r].user);
                        EXPECT_EQ(got[r].seconds, expected[r].seconds);
                    }
                    EXPECT_EQ(warnings, expectedWarnings);
                    if (filter.empty() && limit > 0) {
                        EXPECT_FALSE(warnings.empty());
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace kavus
