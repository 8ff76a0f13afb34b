#pragma once

// The one way a protocol's bytes are read. Every reader goes through it: the
// full records of the viewer, the check and the editor, the light views of
// the reports, and the panel's tail.
//
// A rewrite killed half way leaves its rollback copy beside a protocol that
// holds part of the new content. Before a read, such a copy is resolved under
// the protocol's lock, as an edit would resolve it. When the lock cannot be
// had in a short wait (a client appending, a rewrite still running, no right
// to write), the read delivers the content that the resolution would leave.
// Either way a reader sees the old or the new protocol, never a mix.

#include <cstdint>
#include <string>

namespace kavus {

inline constexpr std::uint64_t kWholeProtocol = ~std::uint64_t{0};

// The protocol's bytes, or its last maxTailBytes bytes (kWholeProtocol for
// all of them). wholeFile tells whether out begins at the protocol's start.
// A line that a client is still writing (the file grew during the read and
// out ends inside a line) is left for the next read. False when the protocol
// cannot be read or is 4 GiB or longer.
[[nodiscard]] bool ReadProtocolBytes(const std::string& path, std::uint64_t maxTailBytes, std::string& out,
                                     bool& wholeFile);

}  // namespace kavus
