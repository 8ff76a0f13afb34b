#include "platform/Parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "platform/WorkerPool.h"

namespace kavus {

unsigned ResolveThreadCount(unsigned requested) {
    constexpr unsigned kMaxThreads = 256;
    if (requested > 0) return std::min(requested, kMaxThreads);
    if (const char* env = std::getenv("KAVUS_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && n > 0) return static_cast<unsigned>(std::min<long>(n, kMaxThreads));
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min(cores, kMaxThreads);
}

std::size_t ThreadTeam::Start(std::size_t count, const std::function<void()>& work) noexcept {
    std::size_t started = 0;
    try {
        threads_.reserve(threads_.size() + count);
        for (; started < count; ++started) threads_.emplace_back(work);
    } catch (const std::exception&) {
        // The system has no more threads (or no memory for one) to give: the
        // ones that run share the work.
    }
    return started;
}

void ThreadTeam::Join() noexcept {
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void RunBeside(std::size_t helpers, const std::function<void()>& work,
               const std::function<void(std::size_t)>& own) {
    if (helpers == 0 || WorkerPool::OnPoolThread()) {
        own(0);
        return;
    }
    if (StageWorkerPool().TryRunBeside(helpers, work, own)) return;
    // The pool serves another caller (a report beside the panel's timeline,
    // a stage called from inside another one): threads of this call's own.
    ThreadTeam team;
    own(team.Start(helpers, work));
    team.Join();
}

void ParallelFor(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& fn) {
    const std::size_t workers = std::min<std::size_t>(ResolveThreadCount(threads), n);
    if (workers <= 1) {
        for (std::size_t i = 0; i < n; ++i) fn(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    const std::function<void()> work = [&] {
        for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) fn(i);
    };
    // However many join, this thread works until every item is taken.
    RunBeside(workers - 1, work, [&](std::size_t) { work(); });
}

bool ParallelForInOrder(std::size_t n, unsigned threads, std::size_t lead,
                        const std::function<void(std::size_t)>& work,
                        const std::function<bool(std::size_t)>& consume) {
    const std::size_t workers = std::min<std::size_t>(ResolveThreadCount(threads), n);
    if (workers <= 1) {
        for (std::size_t i = 0; i < n; ++i) {
            work(i);
            if (!consume(i)) return false;
        }
        return true;
    }
    lead = std::max<std::size_t>(lead, 1);

    std::mutex mutex;
    std::condition_variable finished;  // an item's work is done
    std::condition_variable room;      // an item was consumed, or the end
    std::vector<char> done(n, 0);
    std::size_t next = 0;
    std::size_t consumed = 0;
    bool stop = false;
    const std::function<void()> loop = [&] {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] { return stop || next >= n || next < consumed + lead; });
                if (stop || next >= n) return;
                i = next++;
            }
            work(i);
            {
                std::lock_guard lock(mutex);
                done[i] = 1;
            }
            finished.notify_one();
        }
    };
    bool ok = true;
    // This thread consumes and counts as one of the threads: one more beside
    // it would take a core from the helpers while it writes, and the one a
    // consumer waits for would be the one set aside. The helpers, however
    // many join and however late, do the work, and an item that none of them
    // has taken when its turn comes this thread does itself.
    RunBeside(workers - 1, loop, [&](std::size_t) {
        for (std::size_t k = 0; k < n && ok; ++k) {
            bool mine = false;
            {
                std::unique_lock lock(mutex);
                if (next == k) {
                    next = k + 1;
                    mine = true;
                } else {
                    finished.wait(lock, [&] { return done[k] != 0; });
                }
            }
            if (mine) work(k);
            ok = consume(k);
            if (!ok) break;
            {
                std::lock_guard lock(mutex);
                consumed = k + 1;
            }
            room.notify_all();
        }
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        room.notify_all();
    });
    return ok;
}

}  // namespace kavus
