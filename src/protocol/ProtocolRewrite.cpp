#include "protocol/ProtocolRewrite.h"

#include <algorithm>
#include <array>
#include <new>

#include "platform/ContentDigest.h"
#include "platform/FileAccess.h"
#include "platform/KeyedDigest.h"
#include "platform/Text1251.h"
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

constexpr std::array<char, 8> kMagic = {'K', 'A', 'V', 'U', 'S', 'R', 'B', '2'};
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kCheckedSize = 88;
constexpr std::size_t kHeaderSize = kCheckedSize + kKeyedDigestSize;

// Preparing: the copy is being written and the protocol not yet touched.
enum Phase : std::uint32_t { Preparing = 0, Truncating = 1, Writing = 2 };

struct CopyHeader {
    std::uint32_t phase = Truncating;
    std::uint64_t rollbackLength = 0;
    std::uint64_t rollbackDigest = 0;
    std::uint64_t targetLength = 0;
    std::uint64_t targetDigest = 0;
    std::uint64_t priorLength = 0;
    std::uint64_t priorDigest = 0;
    std::uint64_t priorCutDigest = 0;  // of the prior's first min(priorLength, targetLength) bytes
    std::uint64_t fileVolume = 0;      // kept for a person who reads the copy; never compared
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

// The protocol's own name without its folder: the same share mounted
// elsewhere still names the same protocol.
std::string_view BareName(std::string_view path) {
#ifdef _WIN32
    const std::size_t cut = path.find_last_of("\\/:");
#else
    const std::size_t cut = path.rfind('/');
#endif
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The signature binds the header, the protocol's name and, once the copy is
// complete, its rollback content: a copy that anyone but this supervisor's
// account made or changed, or one moved beside another protocol, fails it.
// (The content enters through its SHA-256, so that a change of phase does not
// hash the whole content again.)
bool Sign(std::string_view checked, std::string_view name, const DigestBytes* rollbackHash,
          const std::string& key, DigestBytes& out) {
    KeyedDigest mac(key);
    mac.Add(checked);
    std::string length;
    PutU64(length, name.size());
    mac.Add(length);
    mac.Add(name);
    if (rollbackHash != nullptr)
        mac.Add(std::string_view(reinterpret_cast<const char*>(rollbackHash->data()), rollbackHash->size()));
    return mac.Finish(out);
}

// What signs the copies of one protocol.
struct Signer {
    std::string key;
    std::string name;
    DigestBytes rollbackHash{};
};

bool EncodeHeader(const CopyHeader& h, const Signer& signer, std::string& out) {
    out.assign(kMagic.data(), kMagic.size());
    PutU32(out, kVersion);
    PutU32(out, h.phase);
    for (const std::uint64_t v : {h.rollbackLength, h.rollbackDigest, h.targetLength, h.targetDigest,
                                  h.priorLength, h.priorDigest, h.priorCutDigest, h.fileVolume, h.fileIndex})
        PutU64(out, v);
    DigestBytes mac;
    if (!Sign(out, signer.name, h.phase == Preparing ? nullptr : &signer.rollbackHash, signer.key, mac))
        return false;
    out.append(reinterpret_cast<const char*>(mac.data()), mac.size());
    return true;
}

bool HasMagic(std::string_view copy, const std::array<char, 8>& magic) {
    return copy.size() >= magic.size() &&
           copy.substr(0, magic.size()) == std::string_view(magic.data(), magic.size());
}

// True only for a copy that this account signed for this protocol.
bool DecodeHeader(std::string_view copy, std::string_view name, const std::string& key, CopyHeader& h) {
    if (key.empty()) return false;
    if (copy.size() < kHeaderSize || !HasMagic(copy, kMagic)) return false;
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
    if (h.phase != Preparing && h.phase != Truncating && h.phase != Writing) return false;
    if (h.phase != Preparing && copy.size() - kHeaderSize < h.rollbackLength) return false;
    DigestBytes want;
    const DigestBytes hash =
        h.phase == Preparing ? DigestBytes{} : Sha256(copy.substr(kHeaderSize, h.rollbackLength));
    if (!Sign(copy.substr(0, kCheckedSize), name, h.phase == Preparing ? nullptr : &hash, key, want))
        return false;
    DigestBytes got;
    std::copy_n(reinterpret_cast<const unsigned char*>(copy.data() + kCheckedSize), got.size(), got.begin());
    return SameDigest(want, got);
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

bool WriteHeader(LockedFile& copy, CopyHeader& h, std::uint32_t phase, const Signer& signer) {
    h.phase = phase;
    std::string bytes;
    return EncodeHeader(h, signer, bytes) && copy.WriteAt(0, bytes) && copy.Sync();
}

// Cuts (or extends) the protocol to the target's length and writes the target,
// announcing each step in the copy first. The copy must already hold the
// rollback content and the header h in phase Truncating.
bool WriteTarget(LockedFile& protocol, LockedFile& copy, CopyHeader& h, std::string_view target,
                 const Signer& signer) {
    return protocol.Truncate(target.size()) && WriteHeader(copy, h, Writing, signer) &&
           protocol.WriteAt(0, target) && protocol.Sync();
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
               std::string_view current, std::string_view rollback, std::string_view appended,
               Signer& signer) {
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
        signer.rollbackHash = Sha256(target);
        if (!WriteHeader(copyFile, restore, Truncating, signer) ||
            !WriteTarget(protocol, copyFile, restore, target, signer))
            return false;
    }
    RemoveCopy(copyFile, copyPath);
    return true;
}

constexpr int kCopySlots = 4;

std::string SlotPath(const std::string& path, int slot) {
    // A short name that any protocol's name fits into, hashed from the
    // protocol's name, and one that no search for "*.wlg" finds.
    const std::string_view name = BareName(path);
    const DigestBytes hash = Sha256(name);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(path, 0, path.size() - name.size());
    out += ".kavus-";
    for (int i = 0; i < 8; ++i) {
        out += kHex[hash[i] >> 4];
        out += kHex[hash[i] & 15];
    }
    out += '.';
    out += static_cast<char>('0' + slot);
    out += ".rb";
    return out;
}

// The copy at one name, read without following a link. False when nothing
// that could be a copy of ours is there to read.
bool ReadCopyAt(const std::string& copyPath, std::string& bytes) {
    if (!IsPlainFile(copyPath)) return false;
    return ReadFileAsIs(copyPath, bytes);
}

}  // namespace

std::string_view BareProtocolName(std::string_view path) { return BareName(path); }

CopyVerdict JudgeRollbackCopy(std::string_view copy, std::string_view protocolName, std::string_view current,
                              const FileId* protocolId, const std::string& key) {
    CopyVerdict verdict;
    CopyHeader h;
    if (!DecodeHeader(copy, protocolName, key, h)) {
        // Made by someone else (another supervisor, an employee, a crash half
        // way through the header), or not a copy at all: not restored, not
        // removed; someone has to look at it.
        verdict.kind = CopyVerdict::Kind::Unverified;
        return verdict;
    }
    if (h.phase == Preparing) {
        // Ours, and the protocol was not yet touched.
        verdict.kind = CopyVerdict::Kind::KeepCurrent;
        return verdict;
    }
    verdict.complete = true;
    // Which file it is, by its number within the volume only: the same share
    // mounted again has another device number but the same file numbers.
    if (h.fileIndex != 0 && protocolId != nullptr && protocolId->index != 0 &&
        protocolId->index != h.fileIndex) {
        verdict.kind = CopyVerdict::Kind::Mismatch;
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
        if (current.size() < h.targetLength) {
            // Shorter than the rewrite made it: not the file it wrote.
            verdict.kind = CopyVerdict::Kind::Mismatch;
            return verdict;
        }
        verdict.appended = current.substr(h.targetLength);
    } else {
        const bool untouched = StartsWith(current, h.priorLength, h.priorDigest);
        const bool extended = h.targetLength > h.priorLength && current.size() >= h.targetLength &&
                              AllZero(current.substr(h.priorLength, h.targetLength - h.priorLength));
        if (untouched && !extended) {
            // The old content in full, and what was appended since.
            verdict.kind = CopyVerdict::Kind::KeepCurrent;
            return verdict;
        }
        if (untouched ||
            (h.targetLength < h.priorLength && StartsWith(current, h.targetLength, h.priorCutDigest))) {
            // Cut or extended (with zeros) to the target's length, not yet written.
            verdict.appended = current.substr(h.targetLength);
        } else {
            // Neither the old nor the new content: changed by a program that
            // ignored the lock, or another file. Not ours to undo, and the
            // copy may be all that is left of the old content.
            verdict.kind = CopyVerdict::Kind::Mismatch;
            return verdict;
        }
    }
    verdict.kind = CopyVerdict::Kind::Restore;
    return verdict;
}

std::string RollbackCopyPath(const std::string& path, int slot) { return SlotPath(path, slot); }

int RollbackCopySlots() { return kCopySlots; }

RecoveryResult RecoverLocked(const std::string& path, LockedFile& protocol) {
    RecoveryResult result;
    std::string key;
    const bool haveKey = SupervisorKey(key);
    std::string current;
    bool currentRead = false;
    for (int slot = 0; slot < kCopySlots; ++slot) {
        const std::string copyPath = SlotPath(path, slot);
        if (!PathExists(copyPath)) continue;
        std::string copy;
        if (!ReadCopyAt(copyPath, copy)) {
            result.untrusted.push_back(copyPath);
            continue;
        }
        if (copy.empty()) {
            // A copy that a killed save had only just created holds nothing
            // that anyone could lose.
            (void)RemoveFile(copyPath);
            continue;
        }
        if (!currentRead && !ReadAll(protocol, current)) {
            result.resolved = false;
            return result;
        }
        currentRead = true;
        FileId id;
        const bool known = protocol.Identity(id.volume, id.index);
        const CopyVerdict verdict = JudgeRollbackCopy(copy, BareName(path), current, known ? &id : nullptr,
                                                      haveKey ? key : std::string());
        switch (verdict.kind) {
            case CopyVerdict::Kind::Unverified:
                result.untrusted.push_back(copyPath);
                continue;
            case CopyVerdict::Kind::Mismatch:
                result.untrusted.push_back(copyPath);
                result.mismatch = true;
                result.resolved = false;
                continue;
            case CopyVerdict::Kind::KeepCurrent: {
                LockedFile copyFile;
                RemoveCopy(copyFile, copyPath);
                continue;
            }
            case CopyVerdict::Kind::Restore:
                break;
        }
        LockedFile copyFile;
        if (copyFile.OpenExisting(copyPath) != OpenResult::Ok) {
            result.resolved = false;
            continue;
        }
        Signer signer{key, std::string(BareName(path)), {}};
        if (!RestoreTo(protocol, copyFile, copyPath, current, verdict.rollback, verdict.appended, signer)) {
            result.resolved = false;
            return result;
        }
        currentRead = false;  // the protocol changed
    }
    return result;
}

std::string UntrustedCopiesNotice(const std::string& path) {
    std::string text;
    for (const std::string& copyPath : UntrustedRollbackCopies(path)) {
        text +=
            "Рядом с протоколом лежит копия для отката, сделанная не этой консолью или не совпадающая с "
            "протоколом: "_w;
        text += PathToCp1251(copyPath);
        text += "; протокол по ней не восстановлен, копия не удалена\r\n"_w;
    }
    return text;
}

std::vector<std::string> UntrustedRollbackCopies(const std::string& path) {
    std::vector<std::string> found;
    std::string key;
    const bool haveKey = SupervisorKey(key);
    std::string current;
    bool currentRead = false;
    for (int slot = 0; slot < kCopySlots; ++slot) {
        const std::string copyPath = SlotPath(path, slot);
        if (!PathExists(copyPath)) continue;
        std::string copy;
        if (!ReadCopyAt(copyPath, copy)) {
            found.push_back(copyPath);
            continue;
        }
        if (copy.empty()) continue;
        if (!currentRead) currentRead = ReadWholeFile(path, current);
        FileId id;
        const bool known = PathIdentity(path, id.volume, id.index);
        const CopyVerdict verdict = JudgeRollbackCopy(copy, BareName(path), current, known ? &id : nullptr,
                                                      haveKey ? key : std::string());
        if (verdict.kind == CopyVerdict::Kind::Unverified || verdict.kind == CopyVerdict::Kind::Mismatch)
            found.push_back(copyPath);
    }
    return found;
}

namespace {

// With the protocol locked and holding `old`: replaces it by `next`.
RewriteStatus CommitRewrite(const std::string& path, LockedFile& protocol, std::string_view old,
                            std::string_view next) {
    Signer signer;
    if (!SupervisorKey(signer.key)) return RewriteStatus::NoKey;
    signer.name = std::string(BareName(path));

    // The copy is made under a name that nothing holds, exclusively and
    // without following a link; an object planted at one of our names is
    // stepped around. Until its header says Truncating, the copy is known
    // to be incomplete and the protocol untouched.
    CopyHeader h = HeaderFor(protocol, old, next, old);
    LockedFile copyFile;
    std::string copyPath;
    for (int slot = 0; slot < kCopySlots && copyPath.empty(); ++slot) {
        const std::string candidate = SlotPath(path, slot);
        if (!PathExists(candidate) && copyFile.CreateFresh(candidate, protocol)) copyPath = candidate;
    }
    if (copyPath.empty()) return RewriteStatus::NoRoomForCopy;
    signer.rollbackHash = Sha256(old);
    const bool written = WriteHeader(copyFile, h, Preparing, signer) && copyFile.WriteAt(kHeaderSize, old) &&
                         copyFile.Sync() && WriteHeader(copyFile, h, Truncating, signer);
    if (!written) {
        RemoveCopy(copyFile, copyPath);
        return RewriteStatus::WriteFailedRestored;  // the protocol was not touched
    }
    SyncFolderOf(copyPath);

    if (WriteTarget(protocol, copyFile, h, next, signer)) {
        RemoveCopy(copyFile, copyPath);
        return RewriteStatus::Done;
    }
    // We still hold the lock, so nothing was appended, and we know the old
    // content without trusting the header we may have failed to write.
    std::string current;
    if (!ReadAll(protocol, current)) return RewriteStatus::WriteFailedPending;
    return RestoreTo(protocol, copyFile, copyPath, current, old, {}, signer)
               ? RewriteStatus::WriteFailedRestored
               : RewriteStatus::WriteFailedPending;
}

bool EndsWithCrLf(std::string_view text) {
    return text.size() >= 2 && text[text.size() - 2] == '\r' && text[text.size() - 1] == '\n';
}

}  // namespace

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
        case OpenResult::Link:
            outcome.status = RewriteStatus::NotPlainFile;
            return outcome;
    }
    if (!RecoverLocked(path, protocol).resolved) {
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

bool AnyCopyBeside(const std::string& path) {
    for (int slot = 0; slot < kCopySlots; ++slot)
        if (PathExists(SlotPath(path, slot))) return true;
    return false;
}

bool AnyRollbackCopyBeside(const std::string& path) { return AnyCopyBeside(path); }

std::chrono::milliseconds ProtocolLockWait() { return g_lockWait; }

bool RecoverInterruptedRewrite(const std::string& path) {
    if (!AnyCopyBeside(path)) return true;
    LockedFile protocol;
    switch (protocol.OpenLocked(path, false, std::chrono::steady_clock::now() + g_lockWait)) {
        case OpenResult::Ok:
            return RecoverLocked(path, protocol).resolved;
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
