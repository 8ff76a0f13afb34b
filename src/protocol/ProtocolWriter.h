#pragma once

// The writer of an edited protocol. CLogParser::SaveProtocol is the usual way
// in; SaveProtocolWithReport also tells what the save carried over, for tools
// that show it.

#include <cstdint>
#include <string>

#include "protocol/LogParser.h"

namespace kavus {

struct ProtocolSaveReport {
    // Length and digest of the lines made from the records: what the file
    // begins with after the save.
    std::uint64_t recordBytes = 0;
    std::uint64_t recordDigest = 0;
    // What the client appended after the load, written unchanged after them.
    std::string carried;
};

// SaveProtocol without its last step: the parser's load fingerprint is left
// as it was, so a second save through the same parser may fail as "changed"
// (it never duplicates lines). For callers that save once.
bool SaveProtocolWithReport(const CLogParser& parser, const std::string& path, std::string& saveErrorText,
                            ProtocolSaveReport& report);

// What a save of the protocol at path says when the name is a link, which it
// never writes through; empty when it is none. For callers that keep
// something of the protocol before they save it.
std::string LinkedProtocolRefusal(const std::string& path);

}  // namespace kavus
