// The save streams: its new content goes through a scratch file when it is
// large, the clients' lock is held only while the protocol is written, and
// what a client appends without the lock during the save is kept.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "WriterTestSupport.h"
#include "platform/ContentDigest.h"
#include "platform/LockedFile.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolRead.h"
#include "protocol/ProtocolRewrite.h"
#include "protocol/RollbackCopy.h"

namespace kavus {
namespace {

using test::Local;
using test::ReadBytes;
using test::Record;

std::string Day(int activities, const std::string& project) {
    std::vector<ProtoRecord> records;
    for (int i = 0; i < activities; ++i)
        records.push_back(Record(Activity, Local(2024, 3, 5, 8, 0) + i * 60, "User1", project,
                                 "Task" + std::to_string(i), 1));
    return test::Lines(records);
}

// Whether another open file description could take the clients' lock now.
bool LockIsFree(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Hands out a text in pieces of a few bytes and looks at the lock each time.
class Pieces final : public RewriteSource {
public:
    Pieces(std::string text, std::string path) : text_(std::move(text)), path_(std::move(path)) {}
    Step Next(std::string& out) override {
        lockFreeEveryTime_ = lockFreeEveryTime_ && LockIsFree(path_);
        out = text_.substr(at_, 7);
        at_ += out.size();
        return at_ < text_.size() ? Step::More : Step::End;
    }
    bool lockFreeEveryTime_ = true;

private:
    std::string text_;
    std::string path_;
    std::size_t at_ = 0;
};

struct Limit {
    explicit Limit(std::uint64_t bytes) { SetRewriteMemoryLimit(bytes); }
    ~Limit() { SetRewriteMemoryLimit(std::uint64_t{8} << 20); }
};

struct Hook {
    explicit Hook(std::function<void()> f) { SetRewriteHook(std::move(f)); }
    ~Hook() { SetRewriteHook(nullptr); }
};

struct EditCase {
    const char* name;
    std::string next;
    std::string appended;  // under the lock, after the base was read
};

std::vector<EditCase> Edits() {
    const std::string old = Day(40, "Alpha");
    return {
        {"shorter", Day(10, "Alpha"), ""},
        {"longer", Day(40, "Alpha, a project with a much longer name"), ""},
        {"same length, changed late", old.substr(0, old.size() - 6) + "Zeta\r\n", ""},
        {"unchanged", old, ""},
        {"shorter, with lines appended", Day(10, "Alpha"), Day(3, "Late")},
        {"longer, with lines appended", Day(40, "Alpha, a project with a much longer name"), Day(3, "Late")},
    };
}

TEST(StreamingSave, ThroughAScratchFileTheBytesAreThoseOfASaveFromMemoryAndTheLockIsFreeMeanwhile) {
    const std::string old = Day(40, "Alpha");
    for (const EditCase& c : Edits()) {
        for (const std::uint64_t limit : {std::uint64_t{8} << 20, std::uint64_t{64}}) {
            SCOPED_TRACE(std::string(c.name) + (limit == 64 ? ", scratch file" : ", in memory"));
            const Limit small(limit);
            test::TempDir dir;
            const std::string path = dir.Write("p.wlg", old);
            RewriteBase base{true, old.size(), ContentDigest(old)};
            if (!c.appended.empty()) test::AppendLocked(path, c.appended);
            bool heldWhileWriting = false;
            const Hook hook([&] { heldWhileWriting = !LockIsFree(path); });
            Pieces source(c.next, path);
            const RewriteOutcome outcome = RewriteProtocolFile(path, source, base);
            ASSERT_EQ(outcome.status, RewriteStatus::Done);
            EXPECT_EQ(ReadBytes(path), c.next + c.appended);
            EXPECT_EQ(outcome.carried, c.appended);
            EXPECT_TRUE(source.lockFreeEveryTime_);
            if (c.next != old) {
                EXPECT_TRUE(heldWhileWriting);
            }
            EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.wlg"});
        }
    }
}

TEST(StreamingSave, LinesAppendedWithoutTheLockDuringTheSaveAreKept) {
    // A client outside the contract appends while the save holds the lock:
    // after the save has read the protocol, before it cuts it.
    const std::string old = Day(40, "Alpha");
    const std::string late = "1;20240305150000;User1;Beta;Without the lock;1;\r\n";
    for (const EditCase& c : Edits()) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.Write("p.wlg", old);
        if (!c.appended.empty()) test::AppendLocked(path, c.appended);
        int appends = 0;
        const Hook hook([&] {
            if (appends++ > 0) return;
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, late.data(), late.size()), static_cast<ssize_t>(late.size()));
            ::close(fd);
        });
        const RewriteOutcome outcome =
            RewriteProtocolFile(path, c.next, RewriteBase{true, old.size(), ContentDigest(old)});
        ASSERT_EQ(outcome.status, RewriteStatus::Done);
        if (c.next == old) continue;  // nothing written, nothing at risk
        EXPECT_EQ(appends, 1);
        EXPECT_EQ(ReadBytes(path), c.next + c.appended + late);
        EXPECT_EQ(outcome.carried, c.appended + late);
    }
}

TEST(StreamingSave, ACopyThatALiveSaveIsMakingIsNeitherResolvedNorReported) {
    const std::string old = Day(3, "Alpha");
    test::TempDir dir;
    const std::string path = dir.Write("p.wlg", old);
    const std::string copy = RollbackCopyPath(path, 0);
    {
        LockedFile making;
        ASSERT_TRUE(making.CreateFresh(copy, making));
        ASSERT_TRUE(making.WriteAt(0, "half a header"));
        EXPECT_TRUE(HeldByLiveWriter(copy));
        EXPECT_TRUE(RecoverInterruptedRewrite(path));
        EXPECT_TRUE(UntrustedRollbackCopies(path).empty());
        std::string bytes;
        bool whole = false;
        ASSERT_TRUE(ReadProtocolBytes(path, kWholeProtocol, bytes, whole));
        EXPECT_EQ(bytes, old);
        EXPECT_TRUE(test::Exists(copy));
    }
    // Its maker gone, the same bytes are a copy nobody can vouch for.
    EXPECT_FALSE(HeldByLiveWriter(copy));
    EXPECT_EQ(UntrustedRollbackCopies(path), std::vector<std::string>{copy});
}

}  // namespace
}  // namespace kavus
