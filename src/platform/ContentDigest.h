#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavus {

// A fast 64-bit digest of a byte string, to tell whether a file still begins
// with the bytes read from it earlier. Not for security.
std::uint64_t ContentDigest(std::string_view bytes);

// The same digest over bytes that arrive in pieces: after any sequence of
// Add calls, Value() equals ContentDigest of their concatenation.
class ContentDigester {
public:
    void Add(std::string_view bytes);
    std::uint64_t Value() const;
    std::uint64_t Length() const { return length_; }

private:
    void Block(const char* p);
    std::uint64_t lane_[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                              0x082EFA98EC4E6C89ull};
    char pending_[32] = {};
    std::size_t pendingSize_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace kavus
