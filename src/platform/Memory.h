#pragma once

#include <cstddef>

namespace kavus {

// Asks the system to back a large, still untouched block with huge pages:
// the record array of a big protocol is written once from end to end, and
// faulting it in 4 KiB at a time costs a good part of a load. Does nothing
// where the system has no such advice, and for small blocks.
void AdviseHugePages(void* data, std::size_t bytes);

// Keeps the C library from growing a memory pool for every thread that ever
// ran: a long-running console starts a team of threads for every report, and
// pools that are never given back make it grow run after run. Call once at
// start.
void LimitMemoryPools();

}  // namespace kavus
