#pragma once

// Rewriting a protocol in place while client programs keep appending to it.
//
// The client's side of the bargain is in docs/client-contract.md: it appends
// whole lines while holding flock(LOCK_EX) on the protocol (POSIX), or with a
// handle that it opens only for the append (Windows). The console, while it
// rewrites, holds the same exclusion: flock(LOCK_EX) on POSIX, a handle that
// denies write access to others on Windows.
//
// The rewrite is crash-safe: before the protocol is touched, a complete
// rollback copy of its content lies beside it under a name that no search for
// "*.wlg" finds. A copy left by a killed process is resolved the next time the
// protocol is read or edited (see ProtocolRead.h): a finished rewrite is kept,
// an interrupted one is undone, and in both cases what the client appended
// after the crash stays.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavus {

enum class RewriteStatus {
    Done,
    Locked,               // a client kept the protocol locked for the whole wait
    Changed,              // the file no longer begins with the bytes read earlier
    Deleted,              // the file read earlier is gone
    OpenFailed,           // the file cannot be opened (or created) for writing
    ReadFailed,           // the current content cannot be read back
    RecoveryFailed,       // an interrupted earlier rewrite cannot be resolved
    WriteFailedRestored,  // writing failed; the old content is back in place
    WriteFailedPending,   // writing failed and so did the restore; the rollback
                          // copy stays and the next edit restores the old content
    NotPlainFile,         // the name is a link (or a reparse point): never written through
    NoKey,                // the signing key can be neither read nor made
    NoRoomForCopy,        // every name for a rollback copy is taken by something else
    SourceFailed,         // the new content could not be made (nothing was written)
};

// What the caller read from the protocol earlier: its first `length` bytes had
// the ContentDigest `digest`. Without it the protocol is written fresh.
struct RewriteBase {
    bool valid = false;
    std::uint64_t length = 0;
    std::uint64_t digest = 0;
};

struct RewriteOutcome {
    RewriteStatus status = RewriteStatus::OpenFailed;
    // The bytes that the client appended after the base, written unchanged
    // after the new content (empty for a fresh write or a failure).
    std::string carried;
};

// Replaces the protocol's content by `content`. With a valid base the file
// must exist and still begin with exactly the base bytes; what follows them is
// carried over after `content`. Without one the file is created when missing
// and its old content, if any, is replaced entirely. On any status but Done the
// file holds its old content (for WriteFailedPending: once recovered).
[[nodiscard]] RewriteOutcome RewriteProtocolFile(const std::string& path, std::string_view content,
                                                 const RewriteBase& base);

// The new content handed out in pieces, so that a rewrite needs memory only
// for a piece (and a fixed buffer) whatever the protocol's size.
class RewriteSource {
public:
    enum class Step { More, End, Failed };
    virtual ~RewriteSource() = default;
    // Appends the next piece to out (given empty): More while pieces follow,
    // End with the last one (out may stay empty), Failed to give up.
    virtual Step Next(std::string& out) = 0;
};

// The same with the content from a source. It is taken in full before the
// protocol is locked (in memory up to a fixed amount, beyond it in a scratch
// file beside the protocol that no name leads to), and the lock is held only
// for the rewrite itself: a client waits for the writing of the file, never
// for the making of its content.
[[nodiscard]] RewriteOutcome RewriteProtocolFile(const std::string& path, RewriteSource& source,
                                                 const RewriteBase& base);

// Resolves a rollback copy that a killed rewrite left beside the protocol.
// Cheap when there is none. True when nothing is left to resolve (also when the
// protocol does not exist); false when the protocol stayed locked or the
// restore failed, in which case the copy stays for the next attempt.
[[nodiscard]] bool RecoverInterruptedRewrite(const std::string& path);

// The names where a rewrite may keep its rollback copy beside the protocol,
// ".kavus-<16 hex digits hashed from the name>.<slot>.rb", slot from 0 to
// RollbackCopySlots() - 1: short enough for any protocol's name.
std::string RollbackCopyPath(const std::string& path, int slot = 0);
int RollbackCopySlots();

// The names beside the protocol that hold a rollback copy this console does
// not restore: made by another account or machine, planted, damaged, or one
// of ours that matches neither the old nor the new content.
std::vector<std::string> UntrustedRollbackCopies(const std::string& path);
// Whether anything at all lies at those names (cheap: no file is read).
bool AnyRollbackCopyBeside(const std::string& path);
// A line for each of them (CR LF ended) for a person, or nothing.
std::string UntrustedCopiesNotice(const std::string& path);

// How long a rewrite waits for a client's lock before it gives up.
inline constexpr std::chrono::milliseconds kDefaultProtocolLockWait{2000};

// Sets the lock wait for the life of the object (tests, tools).
class ScopedProtocolLockWait {
public:
    explicit ScopedProtocolLockWait(std::chrono::milliseconds wait);
    ~ScopedProtocolLockWait();
    ScopedProtocolLockWait(const ScopedProtocolLockWait&) = delete;
    ScopedProtocolLockWait& operator=(const ScopedProtocolLockWait&) = delete;

private:
    std::chrono::milliseconds previous_;
};

}  // namespace kavus
