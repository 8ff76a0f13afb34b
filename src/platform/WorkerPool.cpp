#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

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

// Set for the life of a pool's thread: work spread from there runs inline,
// since the pool's other threads are taken by the work around it.
thread_local bool tPoolThread = false;
// The pool whose call the thread is making: a second call to it from there
// must not try its lock again, which the thread already holds.
thread_local const WorkerPool* tCalling = nullptr;

// Marks the thread as the caller of a pool for as long as it serves it.
struct Calling {
    explicit Calling(const WorkerPool* pool) : before(std::exchange(tCalling, pool)) {}
    ~Calling() { tCalling = before; }
    Calling(const Calling&) = delete;
    Calling& operator=(const Calling&) = delete;
    const WorkerPool* before;
};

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

bool WorkerPool::OnPoolThread() noexcept { return tPoolThread; }

bool WorkerPool::Foreign() const noexcept { return owner_ != 0 && owner_ != ProcessId(); }

void WorkerPool::Serve() {
    tPoolThread = true;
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

std::size_t WorkerPool::Offer(std::size_t helpers, const std::function<void()>& work) noexcept {
    std::size_t granted = 0;
    bool all = false;
    {
        const std::lock_guard<std::mutex> lock(m_);
        if (threads_.empty()) owner_ = ProcessId();
        try {
            while (threads_.size() < helpers) threads_.emplace_back([this] { Serve(); });
        } catch (const std::exception&) {
            // No more threads to be had: those there share the work.
        }
        job_ = &work;
        granted = std::min(helpers, threads_.size());
        wanted_ = granted;
        all = granted == threads_.size();
    }
    if (all) {
        wake_.notify_all();
    } else {
        // Only as many as may join: the others would wake to find nothing.
        for (std::size_t i = 0; i < granted; ++i) wake_.notify_one();
    }
    return granted;
}

void WorkerPool::Finish() noexcept {
    std::unique_lock<std::mutex> lock(m_);
    // Whatever the caller's part left is done: a helper that has not woken
    // yet would find nothing.
    wanted_ = 0;
    idle_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
}

void WorkerPool::Run(std::size_t helpers, const std::function<void()>& work) noexcept {
    if (tCalling == this || helpers == 0) {
        work();
        return;
    }
    std::unique_lock<std::mutex> serving(running_, std::try_to_lock);
    if (!serving.owns_lock() || Foreign()) {
        work();
        return;
    }
    const Calling calling(this);
    (void)Offer(helpers, work);
    work();
    Finish();
}

bool WorkerPool::TryRunBeside(std::size_t helpers, const std::function<void()>& work,
                              const std::function<void(std::size_t)>& own) noexcept {
    if (tPoolThread || tCalling == this) return false;
    std::unique_lock<std::mutex> serving(running_, std::try_to_lock);
    if (!serving.owns_lock() || Foreign()) return false;
    const Calling calling(this);
    const std::size_t granted = helpers == 0 ? 0 : Offer(helpers, work);
    own(granted);
    if (helpers != 0) Finish();
    return true;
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

WorkerPool& StageWorkerPool() {
    static WorkerPool pool;
    return pool;
}

}  // namespace kavus
