#include "protocol/ProtocolRewrite.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>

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
// It holds the SHA-256 of the rollback content and is signed on its own, so
// that a copy that this account did not sign is known from its header alone:
// a file of gigabytes planted under a copy's name costs one short read, not
// a read of all of it on every refresh.

constexpr std::array<char, 8> kMagic = {'K', 'A', 'V', 'U', 'S', 'R', 'B', '3'};
constexpr std::uint32_t kVersion = 3;
constexpr std::size_t kCheckedSize = 88 + std::tuple_size_v<DigestBytes>;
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

// The signature binds the header (with the SHA-256 of the rollback content
// once the copy is complete) and the protocol's name: a copy that anyone but
// this supervisor's account made or changed, or one moved beside another
// protocol, fails it. (The content enters through its SHA-256, so that a
// change of phase does not hash the whole content again.)
bool Sign(std::string_view checked, std::string_view name, const std::string& key, DigestBytes& out) {
    KeyedDigest mac(key);
    mac.Add(checked);
    std::string length;
    PutU64(length, name.size());
    mac.Add(length);
    mac.Add(name);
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
    const DigestBytes hash = h.phase == Preparing ? DigestBytes{} : signer.rollbackHash;
    out.append(reinterpret_cast<const char*>(hash.data()), hash.size());
    DigestBytes mac;
    if (!Sign(out, signer.name, signer.key, mac)) return false;
    out.append(reinterpret_cast<const char*>(mac.data()), mac.size());
    return true;
}

bool HasMagic(std::string_view copy, const std::array<char, 8>& magic) {
    return copy.size() >= magic.size() &&
           copy.substr(0, magic.size()) == std::string_view(magic.data(), magic.size());
}

// Whether the header at the start of `copy` is one that this account signed
// for this protocol; nothing after the header is looked at.
bool HeaderSigned(std::string_view copy, std::string_view name, const std::string& key) {
    if (key.empty()) return false;
    if (copy.size() < kHeaderSize || !HasMagic(copy, kMagic)) return false;
    if (GetU(copy, 8, 4) != kVersion) return false;
    DigestBytes want;
    if (!Sign(copy.substr(0, kCheckedSize), name, key, want)) return false;
    DigestBytes got;
    std::copy_n(reinterpret_cast<const unsigned char*>(copy.data() + kCheckedSize), got.size(), got.begin());
    return SameDigest(want, got);
}

// True only for a copy that this account signed for this protocol, whole.
bool DecodeHeader(std::string_view copy, std::string_view name, const std::string& key, CopyHeader& h) {
    if (!HeaderSigned(copy, name, key)) return false;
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
    if (h.phase == Preparing) return true;
    // Signed, but the content may have been cut or changed since.
    if (copy.size() - kHeaderSize < h.rollbackLength) return false;
    DigestBytes stated;
    std::copy_n(reinterpret_cast<const unsigned char*>(copy.data() + pos), stated.size(), stated.begin());
    return SameDigest(Sha256(copy.substr(kHeaderSize, h.rollbackLength)), stated);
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

}  // namespace

bool ReadRollbackCopy(const std::string& copyPath, std::string_view protocolName, const std::string& key,
                      std::string& bytes) {
    bytes.clear();
    if (!IsPlainFile(copyPath)) return false;
    std::uint64_t length = 0;
    if (!ReadFileStartAsIs(copyPath, kHeaderSize, bytes, length)) return false;
    if (bytes.size() < length && HeaderSigned(bytes, protocolName, key)) return ReadFileAsIs(copyPath, bytes);
    return true;
}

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

namespace {

enum class SettledCopy { None, Unreadable, Read };

// A rollback copy that no save at work holds: a save still making its copy
// leaves the protocol untouched (it has no lock on it), and the copy is not
// ours to resolve.
SettledCopy ReadSettledCopy(const std::string& copyPath, std::string_view protocolName,
                            const std::string& key, std::string& copy) {
    if (!PathExists(copyPath) || HeldByLiveWriter(copyPath)) return SettledCopy::None;
    return ReadRollbackCopy(copyPath, protocolName, key, copy) ? SettledCopy::Read : SettledCopy::Unreadable;
}

}  // namespace

RecoveryResult RecoverLocked(const std::string& path, LockedFile& protocol) {
    RecoveryResult result;
    std::string key;
    if (!SupervisorKey(key)) key.clear();
    std::string current;
    bool currentRead = false;
    for (int slot = 0; slot < kCopySlots; ++slot) {
        const std::string copyPath = SlotPath(path, slot);
        std::string copy;
        const SettledCopy settled = ReadSettledCopy(copyPath, BareName(path), key, copy);
        if (settled == SettledCopy::None) continue;
        if (settled == SettledCopy::Unreadable) {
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
        const CopyVerdict verdict =
            JudgeRollbackCopy(copy, BareName(path), current, known ? &id : nullptr, key);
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
    if (!SupervisorKey(key)) key.clear();
    std::string current;
    bool currentRead = false;
    for (int slot = 0; slot < kCopySlots; ++slot) {
        const std::string copyPath = SlotPath(path, slot);
        std::string copy;
        const SettledCopy settled = ReadSettledCopy(copyPath, BareName(path), key, copy);
        if (settled == SettledCopy::None) continue;
        if (settled == SettledCopy::Unreadable) {
            found.push_back(copyPath);
            continue;
        }
        if (copy.empty()) continue;
        if (!currentRead) currentRead = ReadWholeFile(path, current);
        FileId id;
        const bool known = PathIdentity(path, id.volume, id.index);
        const CopyVerdict verdict =
            JudgeRollbackCopy(copy, BareName(path), current, known ? &id : nullptr, key);
        if (verdict.kind == CopyVerdict::Kind::Unverified || verdict.kind == CopyVerdict::Kind::Mismatch)
            found.push_back(copyPath);
    }
    return found;
}

namespace {

// Pieces of the files are moved through a buffer of this size.
constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;

// The new content is kept in memory up to this size, beyond it in a scratch
// file beside the protocol: a fixed amount whatever the protocol's size.
std::uint64_t g_memoryLimit = std::uint64_t{8} << 20;

std::function<void()> g_hook;

std::string ScratchPath(const std::string& path, int slot) {
    std::string name = SlotPath(path, slot);
    name.replace(name.size() - 3, 3, ".nw");
    return name;
}

// The content that a rewrite puts into the protocol before what it carries.
class NewContent {
public:
    explicit NewContent(std::string_view view) : view_(view) { digest_.Add(view); }
    NewContent() = default;

    // Takes the pieces of a source; Done or the status that ends the rewrite.
    RewriteStatus Fill(const std::string& path, RewriteSource& source) {
        std::string piece;
        try {
            for (;;) {
                piece.clear();
                const RewriteSource::Step step = source.Next(piece);
                if (step == RewriteSource::Step::Failed) return RewriteStatus::SourceFailed;
                if (!piece.empty()) {
                    digest_.Add(piece);
                    if (!inFile_ && memory_.size() + piece.size() > g_memoryLimit)
                        if (const RewriteStatus spilt = Spill(path); spilt != RewriteStatus::Done)
                            return spilt;
                    if (inFile_) {
                        if (!scratch_.WriteAt(fileLength_, piece)) return RewriteStatus::WriteFailedRestored;
                        fileLength_ += piece.size();
                    } else {
                        memory_ += piece;
                    }
                }
                if (step == RewriteSource::Step::End) break;
            }
        } catch (const std::bad_alloc&) {
            return RewriteStatus::WriteFailedRestored;
        }
        if (!inFile_) view_ = memory_;
        return RewriteStatus::Done;
    }

    std::uint64_t Length() const { return inFile_ ? fileLength_ : view_.size(); }
    const ContentDigester& Digest() const { return digest_; }

    // Bytes [offset, offset + n): a view into the content, or into buf
    // after a read from the scratch file; false on a failed read.
    bool View(std::uint64_t offset, std::uint64_t n, std::string& buf, std::string_view& out) const {
        if (!inFile_) {
            out = view_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(n));
            return true;
        }
        buf.resize(static_cast<std::size_t>(n));
        if (!scratch_.ReadAt(offset, buf.data(), n)) return false;
        out = buf;
        return true;
    }

private:
    RewriteStatus Spill(const std::string& path) {
        bool made = false;
        for (int slot = 0; slot < kCopySlots && !made; ++slot)
            made = scratch_.CreateScratch(ScratchPath(path, slot));
        if (!made) return RewriteStatus::NoRoomForCopy;
        if (!scratch_.WriteAt(0, memory_)) return RewriteStatus::WriteFailedRestored;
        fileLength_ = memory_.size();
        std::string().swap(memory_);
        inFile_ = true;
        return RewriteStatus::Done;
    }

    std::string memory_;
    std::string_view view_;
    LockedFile scratch_;
    bool inFile_ = false;
    std::uint64_t fileLength_ = 0;
    ContentDigester digest_;
};

// The rollback copy that a rewrite fills: the protocol's content so far.
struct CopyInProgress {
    LockedFile file;
    std::string path;
    std::uint64_t length = 0;  // bytes of the protocol in it
    ContentDigester digest;
    Sha256Digest sha;
    bool Made() const { return !path.empty(); }
    bool StillNamed() const {
        std::uint64_t volume = 0, index = 0, namedVolume = 0, namedIndex = 0;
        return file.Identity(volume, index) && PathIdentity(path, namedVolume, namedIndex) &&
               volume == namedVolume && index == namedIndex;
    }
    bool Append(std::string_view bytes) {
        if (!file.WriteAt(kHeaderSize + length, bytes)) return false;
        length += bytes.size();
        digest.Add(bytes);
        sha.Add(bytes);
        return true;
    }
    void Drop() {
        if (Made()) RemoveCopy(file, path);
        path.clear();
    }
};

// Under a name that nothing holds, exclusively and without following a link:
// an object planted at one of our names is stepped around. Until its header
// says Truncating, the copy is known to be incomplete and the protocol
// untouched.
RewriteStatus MakeCopy(const std::string& path, const LockedFile& sibling, const Signer& signer,
                       CopyInProgress& copy) {
    for (int slot = 0; slot < kCopySlots && !copy.Made(); ++slot) {
        const std::string candidate = SlotPath(path, slot);
        if (!PathExists(candidate) && copy.file.CreateFresh(candidate, sibling)) copy.path = candidate;
    }
    if (!copy.Made()) return RewriteStatus::NoRoomForCopy;
    CopyHeader h;
    if (!WriteHeader(copy.file, h, Preparing, signer)) {
        copy.Drop();
        return RewriteStatus::WriteFailedRestored;
    }
    return RewriteStatus::Done;
}

// How many bytes at the start of `bytes`, which lie at `offset` of the old
// content, the new content shares, given that it shares all before offset.
std::uint64_t SharedRun(const NewContent& next, std::uint64_t offset, std::string_view bytes,
                        std::string& buf) {
    if (offset >= next.Length()) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(bytes.size(), next.Length() - offset);
    std::string_view theirs;
    if (!next.View(offset, n, buf, theirs)) return 0;
    const auto diff = std::mismatch(theirs.begin(), theirs.end(), bytes.begin());
    return static_cast<std::uint64_t>(diff.first - theirs.begin());
}

// Streams [from, to) of `file` into `sink` in pieces; false on a failed read
// or when the sink says no.
template <typename Sink>
bool StreamRange(const LockedFile& file, std::uint64_t from, std::uint64_t to, std::string& buf,
                 Sink&& sink) {
    for (std::uint64_t at = from; at < to;) {
        const std::uint64_t n = std::min(kChunk, to - at);
        buf.resize(static_cast<std::size_t>(n));
        if (!file.ReadAt(at, buf.data(), n)) return false;
        if (!sink(at, std::string_view(buf))) return false;
        at += n;
    }
    return true;
}

// Puts the copy's content back into the protocol after a failed write; the
// lock is still held, so nothing was appended meanwhile. Announced in the
// copy as a rewrite of its own, since it may be interrupted too.
bool RestoreFromCopy(LockedFile& protocol, CopyInProgress& copy, CopyHeader h, const Signer& signer) {
    std::uint64_t size = 0;
    if (!protocol.Size(size)) return false;
    std::string buf;
    ContentDigester now, cut;
    const std::uint64_t cutAt = std::min(size, h.rollbackLength);
    if (!StreamRange(protocol, 0, size, buf, [&](std::uint64_t at, std::string_view bytes) {
            if (at < cutAt)
                cut.Add(bytes.substr(
                    0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), cutAt - at))));
            now.Add(bytes);
            return true;
        }))
        return false;
    h.targetLength = h.rollbackLength;
    h.targetDigest = h.rollbackDigest;
    h.priorLength = size;
    h.priorDigest = now.Value();
    h.priorCutDigest = cut.Value();
    if (!WriteHeader(copy.file, h, Truncating, signer) || !protocol.Truncate(h.rollbackLength) ||
        !WriteHeader(copy.file, h, Writing, signer))
        return false;
    if (!StreamRange(copy.file, kHeaderSize, kHeaderSize + h.rollbackLength, buf,
                     [&](std::uint64_t at, std::string_view bytes) {
                         return protocol.WriteAt(at - kHeaderSize, bytes);
                     }) ||
        !protocol.Sync())
        return false;
    copy.Drop();
    return true;
}

bool EndsWithCrLf(std::string_view text) {
    return text.size() >= 2 && text[text.size() - 2] == '\r' && text[text.size() - 1] == '\n';
}

// The new content from `same` on, then what is carried, made durable.
bool WriteNew(LockedFile& protocol, const NewContent& next, std::uint64_t same, std::string_view carried,
              std::string& buf) {
    for (std::uint64_t at = same; at < next.Length();) {
        const std::uint64_t n = std::min(kChunk, next.Length() - at);
        std::string_view bytes;
        if (!next.View(at, n, buf, bytes) || !protocol.WriteAt(at, bytes)) return false;
        at += n;
    }
    return protocol.WriteAt(next.Length(), carried) && protocol.Sync();
}

// A client that ignores the lock may still append while the rewrite runs;
// what it appended before the protocol is cut is taken in as often as this.
constexpr int kGrowthRounds = 8;

RewriteOutcome Rewrite(const std::string& path, const NewContent& next, const RewriteBase& base) {
    RewriteOutcome outcome;
    Signer signer;
    signer.name = std::string(BareName(path));
    const bool haveKey = SupervisorKey(signer.key);
    CopyInProgress copy;
    const auto fail = [&](RewriteStatus status) {
        copy.Drop();
        outcome.status = status;
        outcome.carried.clear();
        return outcome;
    };
    const std::uint64_t keep = base.valid ? base.length : 0;  // what the base vouches for
    std::string buf, theirs;
    // Y and X agree on [0, same); known over [0, compared).
    std::uint64_t same = 0, compared = 0;
    const auto compare = [&](std::uint64_t at, std::string_view bytes) {
        if (at != compared) return;
        if (same == compared) same += SharedRun(next, at, bytes, theirs);
        compared += bytes.size();
    };

    // Before the lock, the part that the base vouches for goes into the copy:
    // clients only append, so it does not change meanwhile (that is checked
    // again under the lock), and the lock is held only for the rewrite.
    // A copy that an earlier save left is resolved first, as the reads do,
    // so that the check of the base sees the protocol as they show it.
    const bool resolved = !AnyCopyBeside(path) || RecoverInterruptedRewrite(path);
    if (base.valid && keep > 0 && haveKey && resolved) {
        LockedFile reading;
        switch (reading.OpenForReading(path)) {
            case OpenResult::Ok:
                break;
            case OpenResult::Missing:
                return fail(RewriteStatus::Deleted);
            case OpenResult::Link:
                return fail(RewriteStatus::NotPlainFile);
            case OpenResult::Busy:
            case OpenResult::Failed:
                return fail(RewriteStatus::OpenFailed);
        }
        std::uint64_t size = 0;
        if (!reading.Size(size)) return fail(RewriteStatus::ReadFailed);
        if (size < keep) return fail(RewriteStatus::Changed);
        if (const RewriteStatus made = MakeCopy(path, reading, signer, copy); made != RewriteStatus::Done)
            return fail(made);
        bool written = true;
        if (!StreamRange(reading, 0, keep, buf, [&](std::uint64_t at, std::string_view bytes) {
                compare(at, bytes);
                written = copy.Append(bytes);
                return written;
            }))
            return fail(written ? RewriteStatus::ReadFailed : RewriteStatus::WriteFailedRestored);
        if (copy.digest.Value() != base.digest) return fail(RewriteStatus::Changed);
        if (!copy.file.Sync()) return fail(RewriteStatus::WriteFailedRestored);
        SyncFolderOf(copy.path);
    }

    LockedFile protocol;
    switch (protocol.OpenLocked(path, !base.valid, std::chrono::steady_clock::now() + g_lockWait)) {
        case OpenResult::Ok:
            break;
        case OpenResult::Missing:
            return fail(RewriteStatus::Deleted);
        case OpenResult::Busy:
            return fail(RewriteStatus::Locked);
        case OpenResult::Failed:
            return fail(RewriteStatus::OpenFailed);
        case OpenResult::Link:
            return fail(RewriteStatus::NotPlainFile);
    }
    if (!RecoverLocked(path, protocol).resolved) return fail(RewriteStatus::RecoveryFailed);
    // The copy made before the lock must still be there under its name: on a
    // file system without locks another console may have taken it for a
    // crash's leftover and removed it. The protocol is untouched so far.
    if (copy.Made() && !copy.StillNamed()) return fail(RewriteStatus::WriteFailedRestored);
    if (haveKey && !copy.Made())
        if (const RewriteStatus made = MakeCopy(path, protocol, signer, copy); made != RewriteStatus::Done)
            return fail(made);

    // Read once more under the lock: the part in the copy must be unchanged,
    // and what follows it (appended since the base) joins the copy.
    std::uint64_t size = 0;
    if (!protocol.Size(size)) return fail(RewriteStatus::ReadFailed);
    if (size < keep) return fail(RewriteStatus::Changed);
    ContentDigester seen;
    std::uint64_t seenBase = 0;
    char lastTwo[2] = {0, 0};
    // The digest of the old content's first `cutAt` bytes is taken from
    // seenCut once the new length is known: for the new content the cut lies
    // at the same place relative to what is carried.
    const std::uint64_t cutAt = next.Length();
    ContentDigester seenCut;
    bool written = true;
    std::uint64_t read = 0;
    const auto absorb = [&](std::uint64_t at, std::string_view bytes) {
        for (std::uint64_t pos = keep >= 2 ? keep - 2 : 0; pos < keep; ++pos)
            if (pos >= at && pos < at + bytes.size()) lastTwo[pos + 2 - keep] = bytes[pos - at];
        if (at < cutAt)
            seenCut.Add(
                bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), cutAt - at))));
        if (at < keep) {
            const std::string_view inBase =
                bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), keep - at)));
            seen.Add(inBase);
            if (at + inBase.size() == keep) seenBase = seen.Value();
        }
        if (compared < keep || !base.valid) compare(at, bytes);
        if (at + bytes.size() > copy.length && copy.Made()) {
            const std::uint64_t skip = copy.length > at ? copy.length - at : 0;
            written = copy.Append(bytes.substr(static_cast<std::size_t>(skip)));
            if (!written) return false;
        }
        if (base.valid && at + bytes.size() > keep) {
            const std::uint64_t skip = keep > at ? keep - at : 0;
            outcome.carried.append(bytes.substr(static_cast<std::size_t>(skip)));
        }
        read = at + bytes.size();
        return true;
    };
    try {
        if (!StreamRange(protocol, 0, size, buf, absorb))
            return fail(written ? RewriteStatus::ReadFailed : RewriteStatus::WriteFailedRestored);
    } catch (const std::bad_alloc&) {
        return fail(RewriteStatus::WriteFailedRestored);
    }
    if (keep == 0) seenBase = ContentDigest({});
    if (base.valid && seenBase != base.digest) return fail(RewriteStatus::Changed);
    // The read ended inside a line that the client has been finishing since:
    // the caller holds a record of half a line, and the other half would
    // follow it as a line of its own.
    if (!outcome.carried.empty() && keep > 0 && !EndsWithCrLf(std::string_view(lastTwo, 2)))
        return fail(RewriteStatus::Changed);
    // The same bytes again: nothing to write, and nothing to put at risk.
    if (same == next.Length() && next.Length() == (base.valid ? keep : size)) {
        copy.Drop();
        outcome.status = RewriteStatus::Done;
        return outcome;
    }
    if (!haveKey) return fail(RewriteStatus::NoKey);

    CopyHeader h;
    if (!protocol.Identity(h.fileVolume, h.fileIndex)) h.fileVolume = h.fileIndex = 0;
    std::uint64_t targetLength = 0;
    for (int round = 0;; ++round) {
        targetLength = next.Length() + outcome.carried.size();
        h.rollbackLength = h.priorLength = copy.length;
        h.rollbackDigest = h.priorDigest = copy.digest.Value();
        h.targetLength = targetLength;
        ContentDigester target = next.Digest();
        target.Add(outcome.carried);
        h.targetDigest = target.Value();
        if (targetLength >= copy.length) {
            h.priorCutDigest = h.priorDigest;
        } else {
            // The old content's first targetLength bytes: seenCut holds its
            // first cutAt, the rest lies in the copy.
            ContentDigester cut = seenCut;
            if (!StreamRange(copy.file, kHeaderSize + cutAt, kHeaderSize + targetLength, buf,
                             [&](std::uint64_t, std::string_view bytes) {
                                 cut.Add(bytes);
                                 return true;
                             }))
                return fail(RewriteStatus::WriteFailedRestored);
            h.priorCutDigest = cut.Value();
        }
        if (!copy.sha.Finish(signer.rollbackHash)) return fail(RewriteStatus::WriteFailedRestored);
        if (!copy.file.Sync() || !WriteHeader(copy.file, h, Truncating, signer))
            return fail(RewriteStatus::WriteFailedRestored);
        if (g_hook && round == 0) g_hook();
        // Growth that came without the lock since the read: taken in, so
        // that the cut below does not lose it.
        std::uint64_t now = 0;
        if (!protocol.Size(now)) return fail(RewriteStatus::ReadFailed);
        if (now == read || round + 1 == kGrowthRounds) break;
        if (now < read) return fail(RewriteStatus::Changed);
        try {
            if (!StreamRange(protocol, read, now, buf, absorb))
                return fail(written ? RewriteStatus::ReadFailed : RewriteStatus::WriteFailedRestored);
        } catch (const std::bad_alloc&) {
            return fail(RewriteStatus::WriteFailedRestored);
        }
    }

    const bool rewritten = protocol.Truncate(targetLength) && WriteHeader(copy.file, h, Writing, signer) &&
                           WriteNew(protocol, next, same, outcome.carried, buf);
    if (rewritten) {
        copy.Drop();
        outcome.status = RewriteStatus::Done;
        return outcome;
    }
    outcome.carried.clear();
    outcome.status = RestoreFromCopy(protocol, copy, h, signer) ? RewriteStatus::WriteFailedRestored
                                                                : RewriteStatus::WriteFailedPending;
    if (outcome.status == RewriteStatus::WriteFailedPending) copy.path.clear();  // stays for the next edit
    return outcome;
}

}  // namespace

RewriteOutcome RewriteProtocolFile(const std::string& path, std::string_view content,
                                   const RewriteBase& base) {
    const NewContent next(content);
    return Rewrite(path, next, base);
}

RewriteOutcome RewriteProtocolFile(const std::string& path, RewriteSource& source, const RewriteBase& base) {
    NewContent next;
    if (const RewriteStatus filled = next.Fill(path, source); filled != RewriteStatus::Done) {
        RewriteOutcome outcome;
        outcome.status = filled;
        return outcome;
    }
    return Rewrite(path, next, base);
}

void SetRewriteMemoryLimit(std::uint64_t bytes) { g_memoryLimit = bytes; }

void SetRewriteHook(std::function<void()> hook) { g_hook = std::move(hook); }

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
