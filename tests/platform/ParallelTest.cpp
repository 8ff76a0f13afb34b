#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Parallel.h"
#include "platform/WorkerPool.h"

namespace kavus {
namespace {

TEST(Parallel, EveryItemOnceWhateverTheThreadCount) {
    for (const unsigned threads : {0u, 1u, 3u, 64u}) {
        for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
            std::vector<std::atomic<int>> seen(n);
            ParallelFor(n, threads, [&](std::size_t i) { seen[i].fetch_add(1); });
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(seen[i].load(), 1) << threads << " " << n << " " << i;
        }
    }
}

// Items are consumed in order, each after its work and once; the work never
// runs more than the lead ahead; a refusal stops it all.
TEST(Parallel, InOrderConsumesEachItemAfterItsWorkWithinTheLead) {
    for (const unsigned threads : {1u, 3u, 8u}) {
        for (const std::size_t lead : {std::size_t{1}, std::size_t{5}}) {
            for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{400}}) {
                for (const std::size_t refuseAt : {std::size_t{17}, n}) {
                    SCOPED_TRACE(testing::Message() << threads << " threads, lead " << lead << ", " << n
                                                    << " items, refused at " << refuseAt);
                    std::vector<std::atomic<int>> worked(n);
                    std::atomic<std::size_t> reached{0};  // one past the highest item started
                    std::vector<std::size_t> order;
                    bool withinLead = true;
                    bool afterWork = true;
                    const bool all = ParallelForInOrder(
                        n, threads, lead,
                        [&](std::size_t i) {
                            std::size_t seen = reached.load();
                            while (seen < i + 1 && !reached.compare_exchange_weak(seen, i + 1)) {
                            }
                            worked[i].fetch_add(1);
                        },
                        [&](std::size_t k) {
                            order.push_back(k);
                            afterWork = afterWork && worked[k].load() == 1;
                            withinLead = withinLead && reached.load() <= k + lead;
                            return k != refuseAt;
                        });
                    EXPECT_EQ(all, refuseAt >= n);
                    const std::size_t consumed = refuseAt >= n ? n : refuseAt + 1;
                    ASSERT_EQ(order.size(), consumed);
                    for (std::size_t k = 0; k < consumed; ++k) EXPECT_EQ(order[k], k);
                    EXPECT_TRUE(afterWork);
                    EXPECT_TRUE(withinLead);
                    for (std::size_t i = 0; i < n; ++i) EXPECT_LE(worked[i].load(), 1) << i;
                    EXPECT_LE(reached.load(), std::min(n, consumed + lead));
                }
            }
        }
    }
}

// Each thread that ever runs an item, counted once in its life.
std::atomic<int> gItemThreads{0};
struct ItemThread {
    ItemThread() { gItemThreads.fetch_add(1); }
};
thread_local ItemThread tItemThread;

// Two threads must be inside at once, so a helper joins every call; over
// many more calls than the pool has threads, only the pool's threads and
// the caller ever run an item.
TEST(Parallel, TheThreadsAreKeptFromOneCallToTheNext) {
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        std::mutex m;
        std::condition_variable cv;
        int inside = 0;
        ParallelFor(2, 4, [&](std::size_t) {
            (void)&tItemThread;
            std::unique_lock<std::mutex> lock(m);
            ++inside;
            cv.notify_all();
            cv.wait(lock, [&] { return inside >= 2; });
        });
    }
    const std::size_t kept = StageWorkerPool().ThreadCount();
    EXPECT_LT(kept, std::size_t{kRounds});
    EXPECT_LE(gItemThreads.load(), static_cast<int>(kept) + 1);
}

// Spread work that spreads work, from the caller's part and from the
// helpers', alone and from two threads at once: every item once, no wait
// for each other.
TEST(Parallel, NestedAndConcurrentCallsGetTheirWorkDone) {
    const auto nested = [](unsigned threads) {
        std::vector<std::atomic<int>> seen(40 * 50);
        std::vector<std::atomic<int>> inOrder(40);
        const bool all = ParallelForInOrder(
            40, threads, 3,
            [&](std::size_t i) {
                ParallelFor(50, threads, [&](std::size_t j) { seen[i * 50 + j].fetch_add(1); });
                inOrder[i].fetch_add(1);
            },
            [&](std::size_t k) {
                ParallelFor(10, threads, [](std::size_t) {});
                return inOrder[k].load() == 1;
            });
        bool once = all;
        for (const auto& s : seen) once = once && s.load() == 1;
        return once;
    };
    for (int round = 0; round < 10; ++round) {
        bool other = false;
        std::thread beside([&] { other = nested(5); });
        const bool mine = nested(8);
        beside.join();
        ASSERT_TRUE(mine) << round;
        ASSERT_TRUE(other) << round;
    }
}

TEST(Parallel, ThreadCountFromRequestEnvironmentOrCores) {
    const char* old = std::getenv("KAVUS_THREADS");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("KAVUS_THREADS", "3", 1);
    EXPECT_EQ(ResolveThreadCount(0), 3u);
    EXPECT_EQ(ResolveThreadCount(5), 5u);
    EXPECT_EQ(ResolveThreadCount(100000), 256u);
    setenv("KAVUS_THREADS", "many", 1);
    EXPECT_GE(ResolveThreadCount(0), 1u);
    if (saved)
        setenv("KAVUS_THREADS", saved->c_str(), 1);
    else
        unsetenv("KAVUS_THREADS");
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A process whose address space has no room for another thread's stack: no
// thread starts, and the work still gets done, once.
TEST(Parallel, NoThreadStartsAndTheWorkIsStillDone) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<std::atomic<int>> seen(1000);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t room =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (1u << 20);
        const rlimit limit{room, room};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        ThreadTeam team;
        std::atomic<int> ran{0};
        const std::size_t started = team.Start(4, [&] { ran.fetch_add(1); });
        team.Join();
        if (ran.load() != static_cast<int>(started)) ::_exit(6);
        ParallelFor(seen.size(), 8, [&](std::size_t i) { seen[i].fetch_add(1); });
        for (const auto& s : seen)
            if (s.load() != 1) ::_exit(5);
        ::_exit(started == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The C library keeps the stacks of threads that ended for the next ones,
    // and the child inherits them: after earlier tests in the same process a
    // thread may start without new memory, and the case cannot be made here.
    if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "cached thread stacks let threads start in the child";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace kavus
