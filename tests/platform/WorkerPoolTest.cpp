#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/WorkerPool.h"

namespace kavus {
namespace {

// Items handed out one at a time, as the callers of the pool do it.
struct Items {
    explicit Items(std::size_t n) : seen(n) {}
    void Work() {
        for (std::size_t i = next.fetch_add(1); i < seen.size(); i = next.fetch_add(1)) seen[i].fetch_add(1);
    }
    bool EachOnce() const {
        for (const auto& s : seen)
            if (s.load() != 1) return false;
        return true;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::atomic<int>> seen;
};

// Many calls in a row, with helper counts that rise and fall: every item is
// done once each time, and the threads are started once, not per call.
TEST(WorkerPool, EveryItemOnceAndTheThreadsKept) {
    WorkerPool pool;
    const std::size_t counts[] = {0, 1, 3, 7, 2, 7, 0, 5};
    for (int round = 0; round < 50; ++round) {
        for (const std::size_t helpers : counts) {
            for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{300}}) {
                Items items(n);
                pool.Run(helpers, [&] { items.Work(); });
                ASSERT_TRUE(items.EachOnce()) << round << " " << helpers << " " << n;
            }
        }
    }
    EXPECT_LE(pool.ThreadCount(), 7u);
    EXPECT_GE(pool.ThreadCount(), 1u);
}

// The helpers run beside the caller: the caller's copy waits until another
// copy has come in, which no caller alone could get past.
TEST(WorkerPool, HelpersRunBesideTheCaller) {
    WorkerPool pool;
    for (int round = 0; round < 20; ++round) {
        std::mutex m;
        std::condition_variable cv;
        int inside = 0;
        std::atomic<bool> first{true};
        pool.Run(3, [&] {
            std::unique_lock<std::mutex> lock(m);
            ++inside;
            cv.notify_all();
            if (first.exchange(false)) cv.wait(lock, [&] { return inside >= 2; });
        });
        EXPECT_GE(inside, 2);
    }
}

// A call made from inside the work, and calls from two threads at once,
// each get their work done (the one the pool is not serving on its caller
// alone) without waiting for each other.
TEST(WorkerPool, NestedAndConcurrentCallsGetTheirWorkDone) {
    WorkerPool pool;
    Items outer(200), inner(200);
    pool.Run(4, [&] {
        if (outer.next.load() == 0) pool.Run(4, [&] { inner.Work(); });
        outer.Work();
    });
    EXPECT_TRUE(outer.EachOnce());
    EXPECT_TRUE(inner.EachOnce());

    for (int round = 0; round < 20; ++round) {
        Items a(500), b(500);
        std::thread other([&] { pool.Run(3, [&] { b.Work(); }); });
        pool.Run(3, [&] { a.Work(); });
        other.join();
        ASSERT_TRUE(a.EachOnce());
        ASSERT_TRUE(b.EachOnce());
    }
}

// Beside the caller: every granted helper joins while the caller's part
// waits for them; the pool refuses a second call made from that part, one
// from its own threads and one from another thread while it serves.
TEST(WorkerPool, BesideTheCallerEveryGrantedHelperJoins) {
    WorkerPool pool;
    for (const std::size_t helpers : {std::size_t{1}, std::size_t{3}, std::size_t{6}}) {
        for (int round = 0; round < 20; ++round) {
            std::mutex m;
            std::condition_variable cv;
            std::size_t joined = 0;
            bool onPoolThread = true;
            std::size_t granted = 0;
            bool nestedRefused = false;
            const bool served = pool.TryRunBeside(
                helpers,
                [&] {
                    const bool refused = !pool.TryRunBeside(
                        1, [] {}, [](std::size_t) {});
                    std::lock_guard<std::mutex> lock(m);
                    onPoolThread = onPoolThread && WorkerPool::OnPoolThread() && refused;
                    ++joined;
                    cv.notify_all();
                },
                [&](std::size_t g) {
                    granted = g;
                    nestedRefused = !pool.TryRunBeside(
                        1, [] {}, [](std::size_t) {});
                    std::unique_lock<std::mutex> lock(m);
                    cv.wait(lock, [&] { return joined == g; });
                });
            ASSERT_TRUE(served);
            EXPECT_EQ(granted, helpers);
            EXPECT_EQ(joined, granted);
            EXPECT_TRUE(onPoolThread);
            EXPECT_TRUE(nestedRefused);
            EXPECT_FALSE(WorkerPool::OnPoolThread());
        }
    }

    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false;
    std::thread holder([&] {
        pool.Run(2, [&] {
            std::unique_lock<std::mutex> lock(m);
            if (inside) return;
            inside = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return inside; });
    }
    bool ran = false;
    EXPECT_FALSE(pool.TryRunBeside(
        2, [] {}, [&](std::size_t) { ran = true; }));
    EXPECT_FALSE(ran);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    holder.join();
    EXPECT_TRUE(pool.TryRunBeside(
        0, [] {}, [&](std::size_t g) { ran = g == 0; }));
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kavus
