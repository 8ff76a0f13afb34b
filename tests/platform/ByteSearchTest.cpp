#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Memory.h"

namespace kavus {
namespace {

// The block-wise search and comparison that the Windows build takes instead
// of msvcrt.dll's answer as memchr and memcmp do, for every length around
// the block sizes, every offset of the data in memory and every place of
// the byte looked for (first, last, in a block's tail, twice, absent).
TEST(ByteSearch, BlockwiseAnswersAsMemchrAndMemcmp) {
    std::string storage(256, 'a');
    for (std::size_t i = 0; i < storage.size(); ++i) storage[i] = static_cast<char>('a' + i % 23);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t length = 0; length + offset <= 200; ++length) {
            for (const int place : {-1, 0, 1, 15, 16, 17, 31, 47, 63, 64, 65, 127, 150, 199}) {
                if (place >= static_cast<int>(length)) continue;
                std::string bytes = storage;
                char* const data = bytes.data() + offset;
                const char sought = place < 0 ? '\0' : '\xE9';
                if (place >= 0) {
                    data[place] = sought;
                    if (place + 40 < static_cast<int>(length)) data[place + 40] = sought;  // a later one
                }
                SCOPED_TRACE("offset " + std::to_string(offset) + ", length " + std::to_string(length) +
                             ", place " + std::to_string(place));
                const void* expected = std::memchr(data, sought, length);
                EXPECT_EQ(FindByteBlockwise(data, length, sought), expected);
                EXPECT_EQ(FindByte(data, length, sought), expected);

                // The same bytes elsewhere, then one of them changed.
                std::string copy(data, length);
                EXPECT_TRUE(BytesEqualBlockwise(data, copy.data(), length));
                EXPECT_TRUE(BytesEqual(data, copy.data(), length));
                if (place >= 0) {
                    copy[static_cast<std::size_t>(place)] = 'z';
                    EXPECT_FALSE(BytesEqualBlockwise(data, copy.data(), length));
                    EXPECT_FALSE(BytesEqual(data, copy.data(), length));
                }
            }
        }
    }
}

}  // namespace
}  // namespace kavus
