#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/Parallel.h"

namespace kavus {
namespace {

TEST(Parallel, EveryItemOnceWhateverTheThreadCount) {
    for (const unsigned threads : {0u, 1u, 3u, 64u}) {
        for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
            std::vector<std::atomic<int>> seen(n);
            ParallelFor(n, threads, [&](std::size_t i) { seen[i].fetch_add(1); });
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(seen[i].load(), 1) << threads << " " << n << " " << i;
        }
    }
}

}  // namespace
}  // namespace kavus
