#include "protocol/ProtocolRewrite.h"

#include <algorithm>
#include <array>
#include <new>

#include "platform/ContentDigest.h"
#include "platform/FileAccess.h"
#include "protocol/RollbackCopy.h"

namespace kavus {

namespace {

std::chrono::milliseconds g_lockWait = kDefaultProtocolLockWait;

using SteadyTime = std::chrono::steady_clock::time_point;

}  // namespace

bool ReadAll(const LockedFile& file, std::string& out) {
    out.clear();
    std::uint64_t size = 0;
    if (!file.Size(size) || size >= kMaxReadableFileLength) return false;
    try {
        out.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return file.ReadAt(0, out.data(), size);
}

namespace {

// ---- the rollback copy ----
//
// [header, kHeaderSize bytes][the rollback content][possibly bytes beyond it]
//
// The header tells recovery what the protocol looks like at every moment of a
// rewrite. A rewrite goes from a prior content X to a target content Y, and
// the rollback content R is what an interrupted rewrite returns to:
//   phase Truncating: the protocol is X (untouched) or already cut or extended
//                     to the length of Y, with nothing of Y written yet;
//   phase Writing:    the protocol has the length of Y and holds some of Y.
// Either way a client may have appended after the crash; recovery keeps that.
// The header also names the file that was being rewritten, so that a copy
// does not outlive its protocol and get restored into a new file of that name.

constexpr std::array<char, 8> kMagic = {'K', 'A', 'V', 'U', 'S', 'R', 'B', 'K'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kCheckedSize = 88;
constexpr std::size_t kHeaderSize = kCheckedSize + 8;

enum Phase : std::uint32_t { Truncating = 1, Writing = 2 };

struct CopyHeader {
    std::uint32_t phase = Truncating;
    std::uint64_t rollbackLength = 0;
    std::uint64_t rollbackDigest = 0;
    std::uint64_t targetLength = 0;
    std::uint64_t targetDigest = 0;
    std::uint64_t priorLength = 0;
    std::uint64_t priorDigest = 0;
    std::uint64_t priorCutDigest = 0;  // of the prior's first min(priorLength, targetLength) bytes
    std::uint64_t fileVolume = 0;
    std::uint64_t fileIndex = 0;
};

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint64_t GetU(std::string_view in, std::size_t pos, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{static_cast<unsigned char>(in[pos + i])} << (8 * i);
    return v;
}

std::string EncodeHeader(const CopyHeader& h) {
    std::string out(kMagic.data(), kMagic.size());
    PutU32(out, kVersion);
    PutU32(out, h.phase);
    for (const std::uint64_t v : {h.rollbackLength, h.rollbackDigest, h.targetLength, h.targetDigest,
                                  h.priorLength, h.priorDigest, h.priorCutDigest, h.fileVolume, h.fileIndex})
        PutU64(out, v);
    PutU64(out, ContentDigest(out));
    return out;
}

bool HasMagic(std::string_view copy) {
    return copy.size() >= kMagic.size() &&
           copy.substr(0, kMagic.size()) == std::string_view(kMagic.data(), kMagic.size());
}

bool DecodeHeader(std::string_view copy, CopyHeader& h) {
    if (copy.size() < kHeaderSize || !HasMagic(copy)) return false;
    if (GetU(copy, kCheckedSize, 8) != ContentDigest(copy.substr(0, kCheckedSize))) return false;
    if (GetU(copy, 8, 4) != kVersion) return false;
    h.phase = static_cast<std::uint32_t>(GetU(copy, 12, 4));
    std::uint64_t* const fields[] = {&h.rollbackLength, &h.rollbackDigest, &h.targetLength,
                                     &h.targetDigest,   &h.priorLength,    &h.priorDigest,
                                     &h.priorCutDigest, &h.fileVolume,     &h.fileIndex};
    std::size_t pos = 16;
    for (std::uint64_t* f : fields) {
        *f = GetU(copy, pos, 8);
        pos += 8;
    }
    if (h.phase != Truncating && h.phase != Writing) return false;
    if (copy.size() - kHeaderSize < h.rollbackLength) return false;
    return ContentDigest(copy.substr(kHeaderSize, h.rollbackLength)) == h.rollbackDigest;
}

bool StartsWith(std::string_view text, std::uint64_t length, std::uint64_t digest) {
    return text.size() >= length && ContentDigest(text.substr(0, length)) == digest;
}

bool AllZero(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

CopyHeader HeaderFor(const LockedFile& protocol, std::string_view prior, std::string_view target,
                     std::string_view rollback) {
    CopyHeader h;
    if (!protocol.Identity(h.fileVolume, h.fileIndex)) h.fileVolume = h.fileIndex = 0;
    h.phase = Truncating;
    h.rollbackLength = rollback.size();
    h.rollbackDigest = ContentDigest(rollback);
    h.targetLength = target.size();
    h.targetDigest = ContentDigest(target);
    h.priorLength = prior.size();
    h.priorDigest = ContentDigest(prior);
    h.priorCutDigest = ContentDigest(prior.substr(0, std::min(prior.size(), target.size())));
    return h;
}

bool WriteHeader(LockedFile& copy, CopyHeader& h, std::uint32_t phase) {
    h.phase = phase;
    return copy.WriteAt(0, EncodeHeader(h)) && copy.Sync();
}

// Cuts (or extends) the protocol to the target's length and writes the target,
// announcing each step in the copy first. The copy must already hold the
// rollback content and the header h in phase Truncating.
bool WriteTarget(LockedFile& protocol, LockedFile& copy, CopyHeader& h, std::string_view target) {
    return protocol.Truncate(target.size()) && WriteHeader(copy, h, Writing) && protocol.WriteAt(0, target) &&
           protocol.Sync();
}

// Once the protocol holds what it should, the copy has done its work; one
// that cannot be removed says so again to the next reader or edit, which
// find the protocol already resolved and try the removal once more.
void RemoveCopy(LockedFile& copyFile, const std::string& copyPath) {
    copyFile.Close();
    (void)RemoveFile(copyPath);
    SyncFolderOf(copyPath);
}

// Puts the target into the protocol, which now holds `current`. Restoring is
// itself a rewrite and may be interrupted too, so the copy must hold the whole
// target first: it holds the rollback content already, and `appended` (what
// the target has beyond it) is added behind that.
bool RestoreTo(LockedFile& protocol, LockedFile& copyFile, const std::string& copyPath,
               std::string_view current, std::string_view rollback, std::string_view appended) {
    std::string target;
    try {
        target.reserve(rollback.size() + appended.size());
        target.append(rollback).append(appended);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (target != current) {
        if (!appended.empty() &&
            !(copyFile.WriteAt(kHeaderSize + rollback.size(), appended) && copyFile.Sync()))
            return false;
        CopyHeader restore = HeaderFor(protocol, current, target, target);
        if (!WriteHeader(copyFile, restore, Truncating) || !WriteTarget(protocol, copyFile, restore, target))
            return false;
    }
    RemoveCopy(copyFile, copyPath);
    return true;
}

}  // namespace

CopyVerdict JudgeRollbackCopy(std::string_view copy, std::string_view current, const FileId* protocolId) {
    CopyVerdict verdict;
    CopyHeader h;
    if (!DecodeHeader(copy, h)) {
        // A copy of ours that is damaged may still be all that is left of the
        // old content: it stays, for a person to look at, and the protocol is
        // not rewritten meanwhile. Anything else under this name is no copy.
        verdict.kind = HasMagic(copy) ? CopyVerdict::Kind::Damaged : CopyVerdict::Kind::KeepCurrent;
        return verdict;
    }
    if ((h.fileVolume != 0 || h.fileIndex != 0) && protocolId != nullptr &&
        (protocolId->volume != h.fileVolume || protocolId->index != h.fileIndex)) {
        // The file that was being rewritten is gone; this one is new.
        verdict.kind = CopyVerdict::Kind::KeepCurrent;
        return verdict;
    }
    verdict.rollback = copy.substr(kHeaderSize, h.rollbackLength);

    // What a client appended after the crash, read from where the protocol
    // ended at the crash.
    if (h.phase == Writing) {
        if (StartsWith(current, h.targetLength, h.targetDigest)) {
            // The rewrite finished; only the removal of the copy was missed.
            verdict.kind = CopyVerdict::Kind::KeepCurrent;
            return verdict;
        }
        if (current.size() > h.targetLength) verdict.appended = current.substr(h.targetLength);
    } else {
        const bool untouched = StartsWith(current, h.priorLength, h.priorDigest);
        const bool extended = h.targetLength > h.priorLength && current.size() >= h.targetLength &&
                              AllZero(current.substr(h.priorLength, h.targetLength - h.priorLength));
        if (untouched && !extended) {
            verdict.appended = current.substr(h.priorLength);
        } else if (untouched ||
                   (h.targetLength < h.priorLength && StartsWith(current, h.targetLength, h.priorCutDigest))) {
            // Cut or extended (with zeros) to the target's length, not yet written.
            verdict.appended = current.substr(h.targetLength);
        } else {
            // Changed by a program that ignored the lock: not ours to undo.
            verdict.kind = CopyVerdict::Kind::KeepCurrent;
            return verdict;
        }
    }
    verdict.kind = CopyVerdict::Kind::Restore;
    return verdict;
}

bool RecoverLocked(const std::string& path, LockedFile& protocol) {
    const std::string copyPath = RollbackCopyPath(path);
    // A temporary copy never took part in a rewrite: the rewrite begins only
    // once the copy is complete under its final name. Left behind, it is
    // only clutter, removed again by the next attempt.
    (void)RemoveFile(RollbackTempPath(path));

    LockedFile copyFile;
    switch (copyFile.OpenExisting(copyPath)) {
        case OpenResult::Missing:
            return true;
        case OpenResult::Ok:
            break;
        default:
            return false;
    }
    std::string copy;
    std::string current;
    if (!ReadAll(copyFile, copy) || !ReadAll(protocol, current)) return false;
    FileId id;
    const bool known = protocol.Identity(id.volume, id.index);
    const CopyVerdict verdict = JudgeRollbackCopy(copy, current, known ? &id : nullptr);
    switch (verdict.kind) {
        case CopyVerdict::Kind::Damaged:
            return false;
        case CopyVerdict::Kind::KeepCurrent:
            RemoveCopy(copyFile, copyPath);
            return true;
        case CopyVerdict::Kind::Restore:
            break;
    }
    return RestoreTo(protocol, copyFile, copyPath, current, verdict.rollback, verdict.appended);
}

namespace {

// With the protocol locked and holding `old`: replaces it by `next`.
RewriteStatus CommitRewrite(const std::string& path, LockedFile& protocol, std::string_view old,
                            std::string_view next) {
    const std::string copyPath = RollbackCopyPath(path);
    const std::string tempPath = RollbackTempPath(path);

    // The copy is written under a temporary name and renamed only when it is
    // complete and on disk, so that a copy under its final name is never half
    // written.
    CopyHeader h = HeaderFor(protocol, old, next, old);
    {
        LockedFile temp;
        (void)RemoveFile(tempPath);  // a left-over; CreateFresh fails if it stays
        const bool written = temp.CreateFresh(tempPath, protocol) && temp.WriteAt(0, EncodeHeader(h)) &&
                             temp.WriteAt(kHeaderSize, old) && temp.Sync();
        temp.Close();
        if (!written || !RenameReplacing(tempPath, copyPath)) {
            (void)RemoveFile(tempPath);  // clutter at worst: it never takes part
            return RewriteStatus::WriteFailedRestored;  // the protocol was not touched
        }
    }
    SyncFolderOf(copyPath);

    LockedFile copyFile;
    if (copyFile.OpenExisting(copyPath) != OpenResult::Ok) {
        RemoveCopy(copyFile, copyPath);
        return RewriteStatus::WriteFailedRestored;  // still not touched
    }
    if (WriteTarget(protocol, copyFile, h, next)) {
        RemoveCopy(copyFile, copyPath);
        return RewriteStatus::Done;
    }
    // We still hold the lock, so nothing was appended, and we know the old
    // content without trusting the header we may have failed to write.
    std::string current;
    if (!ReadAll(protocol, current)) return RewriteStatus::WriteFailedPending;
    return RestoreTo(protocol, copyFile, copyPath, current, old, {}) ? RewriteStatus::WriteFailedRestored
                                                                     : RewriteStatus::WriteFailedPending;
}

bool EndsWithCrLf(std::string_view text) {
    return text.size() >= 2 && text[text.size() - 2] == '\r' && text[text.size() - 1] == '\n';
}

// Folder part (with its separator) and name part of a path.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
#ifdef _WIN32
    const std::size_t cut = path.find_last_of("\\/:");
#else
    const std::size_t cut = path.rfind('/');
#endif
    folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    name = cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string RollbackCopyPath(const std::string& path) {
    std::string folder, name;
    SplitPath(path, folder, name);
    return folder + "." + name + ".kavus-rollback";
}

std::string RollbackTempPath(const std::string& path) {
    std::string folder, name;
    SplitPath(path, folder, name);
    return folder + "." + name + ".kavus-tmp";
}

RewriteOutcome RewriteProtocolFile(const std::string& path, std::string_view content,
                                   const RewriteBase& base) {
    RewriteOutcome outcome;
    LockedFile protocol;
    const SteadyTime deadline = std::chrono::steady_clock::now() + g_lockWait;
    switch (protocol.OpenLocked(path, !base.valid, deadline)) {
        case OpenResult::Ok:
            break;
        case OpenResult::Missing:
            outcome.status = RewriteStatus::Deleted;
            return outcome;
        case OpenResult::Busy:
            outcome.status = RewriteStatus::Locked;
            return outcome;
        case OpenResult::Failed:
            outcome.status = RewriteStatus::OpenFailed;
            return outcome;
    }
    if (!RecoverLocked(path, protocol)) {
        outcome.status = RewriteStatus::RecoveryFailed;
        return outcome;
    }
    std::string current;
    if (!ReadAll(protocol, current)) {
        outcome.status = RewriteStatus::ReadFailed;
        return outcome;
    }
    std::string_view carried;
    if (base.valid) {
        if (!StartsWith(current, base.length, base.digest)) {
            outcome.status = RewriteStatus::Changed;
            return outcome;
        }
        carried = std::string_view(current).substr(base.length);
        // The read ended inside a line that the client has been finishing
        // since: the caller holds a record of half a line, and the other half
        // would follow it as a line of its own.
        if (!carried.empty() && base.length > 0 &&
            !EndsWithCrLf(std::string_view(current).substr(0, base.length))) {
            outcome.status = RewriteStatus::Changed;
            return outcome;
        }
    }
    std::string next;
    try {
        next.reserve(content.size() + carried.size());
        next.append(content).append(carried);
        outcome.carried.assign(carried);
    } catch (const std::bad_alloc&) {
        outcome.status = RewriteStatus::WriteFailedRestored;
        return outcome;
    }
    // The same bytes again: nothing to write, and nothing to put at risk.
    outcome.status = next == current ? RewriteStatus::Done : CommitRewrite(path, protocol, current, next);
    if (outcome.status != RewriteStatus::Done) outcome.carried.clear();
    return outcome;
}

bool RecoverInterruptedRewrite(const std::string& path) {
    if (!PathExists(RollbackCopyPath(path)) && !PathExists(RollbackTempPath(path))) return true;
    LockedFile protocol;
    switch (protocol.OpenLocked(path, false, std::chrono::steady_clock::now() + g_lockWait)) {
        case OpenResult::Ok:
            return RecoverLocked(path, protocol);
        case OpenResult::Missing:
            return true;
        default:
            return false;
    }
}

ScopedProtocolLockWait::ScopedProtocolLockWait(std::chrono::milliseconds wait) : previous_(g_lockWait) {
    g_lockWait = wait;
}
ScopedProtocolLockWait::~ScopedProtocolLockWait() { g_lockWait = previous_; }

}  // namespace kavus
