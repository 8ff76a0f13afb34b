#pragma once

// Inside protocol/: what the rewrite and the read entry point share about a
// rollback copy (its format is ProtocolRewrite.cpp's alone).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LockedFile.h"

namespace kavus {

struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

// What a rollback copy means for the protocol that now holds `current`.
struct CopyVerdict {
    enum class Kind {
        KeepCurrent,  // ours, and the protocol holds the old or the new content in full
        Restore,      // interrupted: the protocol must become rollback + appended
        Unverified,   // not signed by this account for this protocol: left alone
        Mismatch,     // ours, but the protocol holds neither content: left alone
    };
    Kind kind = Kind::Unverified;
    // Ours and complete (past the moment it was still being written).
    bool complete = false;
    // Views into the copy and into current (for Restore).
    std::string_view rollback;
    std::string_view appended;
};

// protocolId: which file the protocol is, when known; key: this account's
// signing key (empty when it cannot be had: no copy verifies then).
CopyVerdict JudgeRollbackCopy(std::string_view copy, std::string_view protocolName, std::string_view current,
                              const FileId* protocolId, const std::string& key);

// The bytes of the copy at copyPath, read without following a link there: the
// whole copy when its header is one that this account (key) signed for the
// protocol named protocolName, otherwise no more than the header, which
// JudgeRollbackCopy then finds unverified. False when nothing that could be
// a copy of ours is there to read.
[[nodiscard]] bool ReadRollbackCopy(const std::string& copyPath, std::string_view protocolName,
                                    const std::string& key, std::string& bytes);

struct RecoveryResult {
    // False when a copy of ours stays unresolved (the restore failed, or the
    // protocol holds neither content): the protocol must not be rewritten.
    bool resolved = true;
    bool mismatch = false;
    // Names beside the protocol that hold something we do not trust.
    std::vector<std::string> untrusted;
};

// With the protocol locked: resolves the rollback copies beside it.
[[nodiscard]] RecoveryResult RecoverLocked(const std::string& path, LockedFile& protocol);

// The protocol's name without its folder, which its copies are signed for.
std::string_view BareProtocolName(std::string_view path);

// How long a rewrite (and so a reader) waits for the protocol's lock.
std::chrono::milliseconds ProtocolLockWait();

// Whether any of our names beside the protocol holds anything.
bool AnyCopyBeside(const std::string& path);

// For fault tests and benchmarks: how much new content a rewrite keeps in
// memory before it goes to a scratch file, and a call made while a rewrite
// holds the lock with its copy complete, just before it cuts the protocol.
void SetRewriteMemoryLimit(std::uint64_t bytes);
void SetRewriteHook(std::function<void()> hook);

// The whole content of an open file; false on a failed read or allocation,
// or from 4 GiB on.
[[nodiscard]] bool ReadAll(const LockedFile& file, std::string& out);

}  // namespace kavus
