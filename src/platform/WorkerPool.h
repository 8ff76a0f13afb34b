#pragma once

// Worker threads kept from one call to the next, for work that recurs often
// and lasts about as long as starting a thread would: the panel's refresh
// every few seconds. Work that runs for seconds starts its own threads
// (Parallel.h).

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

    // The threads started so far (for the tests).
    std::size_t ThreadCount() const;

private:
    void Serve();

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

// The process's pool, ended with the process's static objects.
WorkerPool& SharedWorkerPool();

// ParallelFor (Parallel.h) on the process's pool: fn(i) once for every i
// below n, on up to `threads` threads (0: the default) with the caller
// among them, items handed out one at a time. fn must not throw.
void PoolFor(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& fn);

}  // namespace kavus
