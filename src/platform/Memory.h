#pragma once

#include <cstddef>

namespace kavus {

// Asks the system to back a large, still untouched block with huge pages:
// the record array of a big protocol is written once from end to end, and
// faulting it in 4 KiB at a time costs a good part of a load. Does nothing
// where the system has no such advice, and for small blocks.
void AdviseHugePages(void* data, std::size_t bytes);

}  // namespace kavus
