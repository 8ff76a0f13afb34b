#pragma once

// Inside protocol/: what the rewrite and the read entry point share about a
// rollback copy (its format is ProtocolRewrite.cpp's alone).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/LockedFile.h"

namespace kavus {

struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

// What a rollback copy means for the protocol that now holds `current`.
struct CopyVerdict {
    enum class Kind {
        KeepCurrent,  // no copy of ours, a finished rewrite, another file, or a foreign change
        Restore,      // interrupted: the protocol must become rollback + appended
        Damaged,      // ours but unreadable: neither content can be trusted
    };
    Kind kind = Kind::KeepCurrent;
    // Views into the copy and into current (for Restore).
    std::string_view rollback;
    std::string_view appended;
};

// protocolId: which file the protocol is, when known.
CopyVerdict JudgeRollbackCopy(std::string_view copy, std::string_view current, const FileId* protocolId);

// With the protocol locked: resolves a rollback copy, if there is one. False
// when it stays (unreadable, or the restore failed).
[[nodiscard]] bool RecoverLocked(const std::string& path, LockedFile& protocol);

// The whole content of an open file; false on a failed read or allocation,
// or from 4 GiB on.
[[nodiscard]] bool ReadAll(const LockedFile& file, std::string& out);

}  // namespace kavus
