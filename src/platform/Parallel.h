#pragma once

// Work spread over the machine's cores: the protocols of a panel refresh or
// of a report, and the pieces of a large sort. The one place that starts
// worker threads, and the one rule for how many. The work runs on the kept
// threads of the stage pool (WorkerPool.h); threads are started for a call
// only while that pool serves another caller.

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace kavus {

// The thread count that `requested` stands for: itself when positive, else
// KAVUS_THREADS when it holds a positive number, else the number of cores;
// never more than 256.
unsigned ResolveThreadCount(unsigned requested);

// Threads that each run one function to its end; joined at the latest when
// the team goes.
class ThreadTeam {
public:
    ThreadTeam() = default;
    ~ThreadTeam() { Join(); }
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    // Starts up to `count` threads running work (which must not throw) and
    // says how many the system let start: possibly none, and the caller must
    // then get the work done otherwise.
    std::size_t Start(std::size_t count, const std::function<void()>& work) noexcept;
    void Join() noexcept;

private:
    std::vector<std::thread> threads_;
};

// Runs own(granted) on the calling thread while up to `helpers` other
// threads run work() beside it, and returns when own and every copy of work
// have returned. granted says how many helpers may join: possibly none, and
// then own must get everything done by itself; each granted helper joins in
// the end unless own has returned before, so own may wait for their work.
// Called on a thread of a pool, no helper is granted: the pool's other
// threads are busy with the work around the call. Neither may throw.
void RunBeside(std::size_t helpers, const std::function<void()>& work,
               const std::function<void(std::size_t granted)>& own);

// Calls fn(i) once for every i below n, on up to `threads` threads (0: the
// default), the calling thread among them, which also does everything when
// no other thread joins. Items are handed out one at a time, so a slow item
// does not hold up a whole share. fn must not throw.
void ParallelFor(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& fn);

// Calls work(i) for every i below n on up to `threads` threads (0: the
// default), handed out in order of i, and consume(i) on the calling thread
// strictly in order of i, each as soon as its work is done: the work of
// later items goes on while an earlier one is consumed. Work runs at most
// `lead` items ahead of the item being consumed, so that finished items wait
// in memory only so long. When consume returns false, nothing more is
// consumed or started, the work under way ends, and the result is false.
// Neither function may throw.
bool ParallelForInOrder(std::size_t n, unsigned threads, std::size_t lead,
                        const std::function<void(std::size_t)>& work,
                        const std::function<bool(std::size_t)>& consume);

}  // namespace kavus
