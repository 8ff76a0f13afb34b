#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/ContentDigest.h"
#include "platform/KeyedDigest.h"

namespace kavus {
namespace {

// Fed in pieces, the digests equal those of the whole: a rewrite that streams
// a protocol writes the same header as one that held it in memory.
TEST(ContentDigest, InPiecesEqualsTheWholeForEveryWayOfCutting) {
    std::mt19937 random(7);
    std::string bytes(1000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{31},
                                     std::size_t{32}, std::size_t{33}, std::size_t{100}, std::size_t{1000}}) {
        const std::string_view whole(bytes.data(), length);
        for (const std::size_t piece : {1, 3, 8, 31, 32, 33, 64, 999}) {
            SCOPED_TRACE(std::to_string(length) + " bytes in pieces of " + std::to_string(piece));
            ContentDigester digester;
            Sha256Digest sha;
            for (std::size_t at = 0; at < length; at += piece) {
                digester.Add(whole.substr(at, piece));
                sha.Add(whole.substr(at, piece));
                // Reading the value on the way changes nothing.
                (void)digester.Value();
                DigestBytes between;
                ASSERT_TRUE(sha.Finish(between));
            }
            EXPECT_EQ(digester.Value(), ContentDigest(whole));
            EXPECT_EQ(digester.Length(), length);
            DigestBytes got;
            ASSERT_TRUE(sha.Finish(got));
            EXPECT_TRUE(SameDigest(got, Sha256(whole)));
        }
    }
}

}  // namespace
}  // namespace kavus
