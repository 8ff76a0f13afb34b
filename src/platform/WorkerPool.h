#pragma once

// Worker threads kept from one call to the next: started when first needed,
// then woken for each call instead of started again, and ended with the
// process. The panel's refresh every few seconds and every stage of a report
// run on them (Parallel.h).

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kavus {

class WorkerPool {
public:
    WorkerPool() = default;
    // Tells the idle threads to end and waits for them.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs work() on the calling thread and, beside it, on up to `helpers`
    // of the pool's threads (started when first needed; fewer when the
    // system gives no more); returns when every copy has returned. work
    // must not throw, and must get everything done by itself when no helper
    // joins: a helper that wakes only after the caller's copy returned does
    // not run it at all. A call while the pool serves another one, from
    // another thread or from inside work, runs work on its caller alone.
    void Run(std::size_t helpers, const std::function<void()>& work) noexcept;

    // Runs own(granted) on the calling thread while up to `helpers` of the
    // pool's threads run work() beside it; returns when own and every copy
    // of work have returned. granted is how many helpers may join (possibly
    // none). Each of them joins in the end unless own has returned before,
    // so own may wait for what they do when granted is not 0. Neither may
    // throw. False, with nothing run, when the pool serves another call
    // (from another thread, or from own), in a process made by fork, and on
    // the pool's own threads: the caller then gets the work done otherwise.
    bool TryRunBeside(std::size_t helpers, const std::function<void()>& work,
                      const std::function<void(std::size_t granted)>& own) noexcept;

    // The threads started so far (for the tests).
    std::size_t ThreadCount() const;

    // Whether the calling thread is one of a pool's threads.
    static bool OnPoolThread() noexcept;

private:
    void Serve();
    // With running_ held: wakes up to `helpers` threads for work and says
    // how many it woke; Finish waits for them once the caller is done.
    std::size_t Offer(std::size_t helpers, const std::function<void()>& work) noexcept;
    void Finish() noexcept;
    bool Foreign() const noexcept;

    std::mutex running_;  // held by the call being served
    mutable std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<std::thread> threads_;
    const std::function<void()>* job_ = nullptr;
    std::size_t wanted_ = 0;  // helpers the job may still take
    std::size_t busy_ = 0;    // helpers inside the job
    bool stop_ = false;
    long owner_ = 0;  // the process that started the threads
};

// The panel's pool, ended with the process's static objects.
WorkerPool& SharedWorkerPool();

// The pool of the report stages and other work spread by Parallel.h: apart
// from the panel's, because the console refreshes its panel while a report
// runs, and either would otherwise find the other's pool taken.
WorkerPool& StageWorkerPool();

// ParallelFor (Parallel.h) on the panel's pool: fn(i) once for every i
// below n, on up to `threads` threads (0: the default) with the caller
// among them, items handed out one at a time. fn must not throw.
void PoolFor(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& fn);

}  // namespace kavus
