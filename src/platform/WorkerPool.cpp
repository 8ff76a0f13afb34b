#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "platform/Parallel.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kavus {

namespace {

// A child made by fork has none of its parent's threads, only their
// objects: it must neither wake nor join them.
long ProcessId() {
#ifdef _WIN32
    return 0;
#else
    return static_cast<long>(::getpid());
#endif
}

}  // namespace

WorkerPool::~WorkerPool() {
    if (!threads_.empty() && owner_ != ProcessId()) {
        (void)new std::vector<std::thread>(std::move(threads_));  // not ours to end
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

std::size_t WorkerPool::ThreadCount() const {
    const std::lock_guard<std::mutex> lock(m_);
    return threads_.size();
}

void WorkerPool::Serve() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || wanted_ > 0; });
        if (stop_) return;
        --wanted_;
        ++busy_;
        const std::function<void()>* job = job_;
        lock.unlock();
        (*job)();
        lock.lock();
        if (--busy_ == 0) idle_.notify_all();
    }
}

void WorkerPool::Run(std::size_t helpers, const std::function<void()>& work) noexcept {
    std::unique_lock<std::mutex> serving(running_, std::try_to_lock);
    if (!serving.owns_lock() || helpers == 0 || (owner_ != 0 && owner_ != ProcessId())) {
        work();
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_);
        if (threads_.empty()) owner_ = ProcessId();
        try {
            while (threads_.size() < helpers) threads_.emplace_back([this] { Serve(); });
        } catch (const std::exception&) {
            // No more threads to be had: those there share the work.
        }
        job_ = &work;
        wanted_ = std::min(helpers, threads_.size());
    }
    wake_.notify_all();
    work();
    std::unique_lock<std::mutex> lock(m_);
    // Everything is taken: a helper that has not woken yet would find nothing.
    wanted_ = 0;
    idle_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
}

void PoolFor(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& fn) {
    if (n == 0) return;
    const std::size_t helpers = std::min<std::size_t>(ResolveThreadCount(threads), n) - 1;
    std::atomic<std::size_t> next{0};
    SharedWorkerPool().Run(helpers, [&] {
        for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) fn(i);
    });
}

WorkerPool& SharedWorkerPool() {
    static WorkerPool pool;
    return pool;
}

}  // namespace kavus
