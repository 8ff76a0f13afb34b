// A rewrite killed at any moment, then every reader of a protocol: the
// panel's row, both reports and the viewer's records. Each must see the old
// or the new protocol, never a mix, and all of them the same one; also while
// the protocol stays locked, so that the copy cannot be resolved yet.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ReportTestSupport.h"
#include "common/ForkKill.h"
#include "common/ProtoLines.h"
#include "panel/UserEntryList.h"
#include "platform/Clock.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolRewrite.h"
#include "reports/ConsolidatedReport.h"
#include "reports/IntervalStore.h"
#include "reports/UsageStatisticsReport.h"

namespace kavus {
namespace {

using test::Local;

// What each reader makes of the protocol.
struct Seen {
    std::string panel, usage, consolidated, viewer;
    bool operator==(const Seen&) const = default;
};

std::string PanelRow(const std::string& path) {
    UserEntry entry(path);
    if (!entry.Reload()) return "unreadable";
    std::string row;
    for (int column = 0; column < kPanelColumnCount; ++column) row += entry.GetCellText(column) + "|";
    return row;
}

std::string Usage(const std::string& path, TimeValue from, TimeValue to) {
    IntervalStore store;
    LoadProtocolInto(path, store);
    test::MemoryReportFile file;
    test::ScriptedReportPrompts prompts;
    EXPECT_TRUE(WriteUsageStatisticsBody(file, store, from, to, "", 3600, prompts));
    return store.loadErrors + file.bytes;
}

std::string Consolidated(const std::string& path, TimeValue from, TimeValue to) {
    IntervalStore store;
    LoadProtocolInto(path, store);
    test::MemoryReportFile file;
    test::ScriptedReportPrompts prompts;
    EXPECT_TRUE(WriteConsolidatedBody(file, store, from, to, ConsolidatedParams{}, 3600, prompts));
    return store.loadErrors + file.bytes;
}

std::string Viewer(const std::string& path) {
    CLogParser parser;
    std::string errors;
    if (!parser.LoadProtocol(path, errors)) return "unreadable";
    std::string lines = errors;
    for (const ProtoRecord& r : parser.records) r.AppendLine(lines);
    return lines;
}

// The readers in a changing order, so that each of them is at times the
// first to meet the copy.
Seen SeeAll(const std::string& path, TimeValue from, TimeValue to, int first) {
    Seen seen;
    for (int k = 0; k < 4; ++k) {
        switch ((first + k) % 4) {
            case 0:
                seen.panel = PanelRow(path);
                break;
            case 1:
                seen.usage = Usage(path, from, to);
                break;
            case 2:
                seen.consolidated = Consolidated(path, from, to);
                break;
            default:
                seen.viewer = Viewer(path);
                break;
        }
    }
    return seen;
}

// The edit: every project renamed to a longer name, so that the new content
// is longer, and of another kind, so that every reader tells it from the old.
bool LoadEditSave(const std::string& path) {
    CLogParser parser;
    std::string errors, saveError;
    if (!parser.LoadProtocol(path, errors)) return false;
    for (ProtoRecord& r : parser.records)
        if (r.status == Activity) r.SetProject(r.project + " (renamed by the supervisor)", 1);
    return parser.SaveProtocol(path, saveError);
}

// Holds the clients' lock on the protocol, as a client in mid-append does.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~HeldLock() { ::close(fd_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_;
};

TEST(KillThenRead, EveryReaderSeesTheOldOrTheNewProtocolAndAllTheSame) {
    test::ScopedZone zone("Europe/Moscow");
    const TimeValue now = Local(2024, 3, 5, 12, 0);
    FixedClock clock(now);
    ScopedClock useClock(clock);
    const TimeValue from = Local(2024, 3, 1), to = Local(2024, 3, 6);

    std::string old;
    for (int i = 0; i < 60; ++i) {
        const TimeValue t = Local(2024, 3, 5, 8, 0) + i * 180;
        old += test::Line(Activity, t, "User1", i < 40 ? "Alpha" : "Beta", "Task" + std::to_string(i % 7), 3);
        old += test::Line(Presence, t + 60, "User1", "Alpha", "", 3);
    }

    test::TempDir dir;
    const std::string path = dir.File("p.wlg");
    dir.Write("p.wlg", old);
    const Seen asOld = SeeAll(path, from, to, 0);
    ASSERT_TRUE(LoadEditSave(path));
    const std::string edited = test::ReadBytes(path);
    const Seen asNew = SeeAll(path, from, to, 0);
    ASSERT_NE(asOld.panel, asNew.panel);
    ASSERT_NE(asOld.usage, asNew.usage);
    ASSERT_NE(asOld.consolidated, asNew.consolidated);
    ASSERT_NE(asOld.viewer, asNew.viewer);

    // How long a save takes here, so that the kills spread over all of it.
    std::chrono::nanoseconds saveTime{0};
    for (int i = 0; i < 3; ++i) {
        dir.Write("p.wlg", old);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(LoadEditSave(path));
        saveTime = std::max(saveTime, std::chrono::steady_clock::now() - start);
    }

    std::mt19937 random(20240305);
    int interrupted = 0, copies = 0;
    // Until enough kills hit the rewrite itself, locked and unlocked. On a
    // busy machine a kill lands inside the short rewrite more rarely: then
    // more kills, until at least the two that the test needs.
    int iteration = 0;
    for (; (iteration < 400 && interrupted < 6) || (iteration < 1200 && interrupted < 2); ++iteration) {
        SCOPED_TRACE("iteration " + std::to_string(iteration));
        dir.Write("p.wlg", old);
        const auto delay = std::chrono::nanoseconds(
            std::uniform_int_distribution<std::int64_t>(0, saveTime.count())(random));
        const test::KillOutcome run =
            test::ForkAndKill([] { return true; }, [&] { return LoadEditSave(path); }, delay);
        ASSERT_TRUE(run.forked);
        ASSERT_TRUE(run.killed || run.exitCode == 0);
        const std::string atKill = test::ReadBytes(path);
        const bool copyLeft = test::Exists(RollbackCopyPath(path));
        if (copyLeft && atKill != old && atKill != edited) ++interrupted;
        // The time a save takes varies with the disk; keep the kills inside it.
        if (!copyLeft && atKill == edited) saveTime = saveTime * 9 / 10;
        // (A copy beside an untouched protocol is still being made.)
        if (atKill == old) saveTime = saveTime * 11 / 10 + std::chrono::microseconds(1);

        Seen seen;
        if (copyLeft && copies++ % 2 == 0) {
            // Locked: the readers cannot resolve the copy and read what it says.
            HeldLock lock(path);
            seen = SeeAll(path, from, to, iteration);
            EXPECT_TRUE(test::Exists(RollbackCopyPath(path)));
            EXPECT_EQ(test::ReadBytes(path), atKill);
        } else {
            seen = SeeAll(path, from, to, iteration);
            EXPECT_FALSE(test::Exists(RollbackCopyPath(path)));
        }
        EXPECT_TRUE(seen == asOld || seen == asNew) << "panel " << seen.panel;
        // Resolved then or only now, the protocol becomes what the readers saw.
        EXPECT_EQ(SeeAll(path, from, to, 0), seen);
        EXPECT_EQ(test::ReadBytes(path), seen == asOld ? old : edited);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.wlg"});
        if (HasFailure()) break;
    }
    std::printf("  copies left: %d, of them interrupted rewrites: %d, of %d kills\n", copies, interrupted,
                iteration);
    EXPECT_GT(interrupted, 1);
}

}  // namespace
}  // namespace kavus
