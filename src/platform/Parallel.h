#pragma once

// Work spread over the machine's cores for independent items: the protocols
// of a panel refresh or of a report.

#include <cstddef>
#include <functional>

namespace kavus {

// The thread count for work that asked for 0: KAVUS_THREADS when it holds a
// positive number, else the number of cores.
unsigned DefaultThreadCount();

// Calls fn(i) once for every i below n, on up to `threads` threads (0: the
// default), the calling thread among them. Items are handed out one at a
// time, so a slow item does not hold up a whole share. fn must not throw.
void ParallelFor(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& fn);

}  // namespace kavus
