/*
 * Hashes a byte stream in 32-byte blocks, eight bytes to each of four lanes. Add holds a partial
 * block in pending_, so how the bytes are split between calls cannot change the result. Value
 * folds lanes, leftover bytes and length into copies, so adding may go on afterwards.
 */
#include "platform/ContentDigest.h"

#include <algorithm>
#include <cstring>

namespace kavus {

namespace {

constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;

std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

}  // namespace

void ContentDigester::Block(const char* p) {
    for (auto& l : lane_) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        l = (l ^ w) * kMul;
        l ^= l >> 29;
        p += 8;
    }
}

void ContentDigester::Add(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    length_ += n;
    if (pendingSize_ > 0) {
        // With 20 bytes pending and 50 added, 12 complete the block, 32 go straight through and 6
        // stay pending.
        const std::size_t take = std::min(n, sizeof pending_ - pendingSize_);
        if (take > 0) std::memcpy(pending_ + pendingSize_, p, take);
        pendingSize_ += take;
        p += take;
        n -= take;
        // n is 0 here; going on would reset pendingSize_ and lose the bytes held.
        if (pendingSize_ < sizeof pending_) return;
        Block(pending_);
        pendingSize_ = 0;
    }
    for (; n >= 32; p += 32, n -= 32) Block(p);
    if (n > 0) std::memcpy(pending_, p, n);
    pendingSize_ = n;
}

std::uint64_t ContentDigester::Value() const {
    std::uint64_t h = Mix(lane_[0]) ^ (Mix(lane_[1]) * 3) ^ (Mix(lane_[2]) * 5) ^ (Mix(lane_[3]) * 7);
    const char* p = pending_;
    std::size_t n = pendingSize_;
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = Mix(h ^ w);
        p += 8;
        n -= 8;
    }
    // Zero padding gives "a" and "a\0" the same tail; length_ tells them apart.
    std::uint64_t tail = 0;
    if (n > 0) std::memcpy(&tail, p, n);
    return Mix(h ^ tail ^ (length_ * kMul));
}

std::uint64_t ContentDigest(std::string_view bytes) {
    // The whole text at once is the streaming digest fed once: one
    // definition of the digest, whichever way the bytes arrive.
    ContentDigester digester;
    digester.Add(bytes);
    return digester.Value();
}

}  // namespace kavus
