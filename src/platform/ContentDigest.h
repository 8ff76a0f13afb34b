#pragma once

#include <cstdint>
#include <string_view>

namespace kavus {

// A fast 64-bit digest of a byte string, to tell whether a file still begins
// with the bytes read from it earlier. Not for security.
std::uint64_t ContentDigest(std::string_view bytes);

}  // namespace kavus
