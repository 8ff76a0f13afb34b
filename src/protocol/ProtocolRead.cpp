#include "protocol/ProtocolRead.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/FileAccess.h"
#include "platform/KeyedDigest.h"
#include "platform/LockedFile.h"
#include "platform/Parallel.h"
#include "protocol/FileReaders.h"
#include "protocol/ProtocolRewrite.h"
#include "protocol/RollbackCopy.h"

namespace kavus {

namespace {

// A reader must not stall the panel for long behind a client's append or a
// rewrite in progress; without the lock it reads what the copy says.
constexpr std::chrono::milliseconds kReaderLockWait{100};

bool PlainRead(const std::string& path, std::uint64_t maxTailBytes, std::string& out, bool& wholeFile,
               bool* locked, bool* busy) {
    if (maxTailBytes == kWholeProtocol) {
        wholeFile = true;
        return ReadWholeFile(path, out, nullptr, locked, busy);
    }
    return ReadFileTail(path, maxTailBytes, out, wholeFile, locked, busy);
}

// out becomes the range of content that the read asked for.
bool TakeRange(std::string&& content, std::uint64_t maxTailBytes, std::string& out, bool& wholeFile) {
    wholeFile = content.size() <= maxTailBytes;
    try {
        if (wholeFile)
            out = std::move(content);
        else
            out.assign(content, content.size() - static_cast<std::size_t>(maxTailBytes));
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    return true;
}

enum class Outcome { Done, Retry, Failed };

struct CopySeen {
    std::string path;
    std::string bytes;
};

// Without the protocol's lock: the content that resolving the copies would
// leave, worked out from them and the protocol as they are. Only a copy
// that this account signed counts. Retry when what was read may be a save
// caught half way (its lock held, and no complete copy tells the old
// content): the caller reads again.
Outcome ReadAsResolved(const std::string& path, std::uint64_t maxTailBytes, bool lockBusy, std::string& out,
                       bool& wholeFile) {
    out.clear();
    std::string key;
    if (!SupervisorKey(key)) key.clear();
    // The copies before the protocol: a save touches the protocol only once
    // its copy is complete.
    std::vector<CopySeen> copies;
    for (int slot = 0; slot < RollbackCopySlots(); ++slot) {
        CopySeen seen{RollbackCopyPath(path, slot), {}};
        if (IsPlainFile(seen.path) && ReadFileAsIs(seen.path, seen.bytes)) copies.push_back(std::move(seen));
    }
    std::string current;
    if (!ReadWholeFile(path, current)) return Outcome::Failed;
    FileId id;
    const bool known = PathIdentity(path, id.volume, id.index);
    bool unsure = false;
    bool untouched = false;
    for (const CopySeen& seen : copies) {
        if (seen.bytes.empty()) {
            // A copy only just created: the protocol was untouched while it
            // was read if the copy is still empty now.
            std::string again;
            if (ReadFileAsIs(seen.path, again) && again.empty())
                untouched = true;
            else
                unsure = true;
            continue;
        }
        const CopyVerdict verdict =
            JudgeRollbackCopy(seen.bytes, BareProtocolName(path), current, known ? &id : nullptr, key);
        switch (verdict.kind) {
            case CopyVerdict::Kind::Unverified:
                continue;  // someone else's: it tells nothing
            case CopyVerdict::Kind::Mismatch:
                // With the lock held by someone: perhaps a save that has
                // moved on since its copy was read. Otherwise the recovery
                // has just found it so, and it stays so.
                unsure = unsure || lockBusy;
                continue;
            case CopyVerdict::Kind::KeepCurrent: {
                if (!verdict.complete) {
                    // Still being written: the protocol was untouched while
                    // it was read only if the copy still says so.
                    std::string again;
                    if (!ReadFileAsIs(seen.path, again) || again.size() < seen.bytes.size() ||
                        again.compare(0, seen.bytes.size(), seen.bytes) != 0)
                        return Outcome::Retry;
                }
                return TakeRange(std::move(current), maxTailBytes, out, wholeFile) ? Outcome::Done
                                                                                   : Outcome::Failed;
            }
            case CopyVerdict::Kind::Restore: {
                std::string content;
                try {
                    content.reserve(verdict.rollback.size() + verdict.appended.size());
                    content.append(verdict.rollback).append(verdict.appended);
                } catch (const std::bad_alloc&) {
                    return Outcome::Failed;
                }
                return TakeRange(std::move(content), maxTailBytes, out, wholeFile) ? Outcome::Done
                                                                                   : Outcome::Failed;
            }
        }
    }
    // Nothing but copies of others: a save of another console may be at work.
    if (unsure || (lockBusy && !untouched)) return Outcome::Retry;
    return TakeRange(std::move(current), maxTailBytes, out, wholeFile) ? Outcome::Done : Outcome::Failed;
}

Outcome ReadResolving(const std::string& path, std::uint64_t maxTailBytes, std::string& out,
                      bool& wholeFile) {
    out.clear();
    bool busy = false;
    {
        LockedFile protocol;
        switch (protocol.OpenLocked(path, false, std::chrono::steady_clock::now() + kReaderLockWait)) {
            case OpenResult::Ok:
                if (RecoverLocked(path, protocol).resolved) {
                    // Still under the lock: nobody appends or rewrites meanwhile.
                    std::string content;
                    return ReadAll(protocol, content) &&
                                   TakeRange(std::move(content), maxTailBytes, out, wholeFile)
                               ? Outcome::Done
                               : Outcome::Failed;
                }
                break;  // a copy stays; what it says is read below, without the lock
            case OpenResult::Missing:
                return Outcome::Failed;
            case OpenResult::Busy:
                busy = true;
                break;
            case OpenResult::Failed:
            case OpenResult::Link:
                break;
        }
    }
    return ReadAsResolved(path, maxTailBytes, busy, out, wholeFile);
}

void PauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

// The rules every read of a protocol follows, whichever way its plain read
// delivers: plain(locked, busy) reads the protocol as it is, resolving() as
// its rewrite's leftovers would leave it, discard() drops what either gave.
template <typename Plain, typename Resolving, typename Discard>
bool ReadUnderRules(const std::string& path, Plain&& plain, Resolving&& resolving, Discard&& discard) {
    // A lock held past the short wait is a save at work (or a client that
    // forgot its lock): read again, for as long as a save would wait for a
    // client, rather than take what may be half old and half new.
    const auto deadline = std::chrono::steady_clock::now() + ProtocolLockWait();
    for (;;) {
        if (!AnyCopyBeside(path)) {
            bool locked = false, busy = false;
            const bool ok = plain(locked, busy);
            // A read that could not hold the shared lock may have overlapped a
            // rewrite, whose copy lies beside the protocol until it is done.
            if (!ok || locked) return ok;
            if (!AnyCopyBeside(path)) {
                // No lock on this file system (or on Windows, which has no
                // shared lock that a save waits for): as read.
                if (!busy) return true;
                discard();
                if (std::chrono::steady_clock::now() >= deadline) return false;
                PauseBriefly();
                continue;
            }
        }
        switch (resolving()) {
            case Outcome::Done:
                return true;
            case Outcome::Failed:
                return false;
            case Outcome::Retry:
                discard();
                if (std::chrono::steady_clock::now() >= deadline) return false;
                PauseBriefly();
                break;
        }
    }
}

// The protocol as it is, in pieces that end at line ends: the bytes after
// the last line end wait until the next piece has been read, and at the end
// of the read they are handed over as a whole read keeps them (a line that
// its writer had not finished when the file grew meanwhile stays unread).
bool PlainReadInPieces(const std::string& path, ProtocolPieceSink& sink, std::size_t pieceBytes, bool& locked,
                       bool& busy) {
    PartReadFile file(path);
    busy = file.busy();
    std::uint64_t length = 0;
    if (!file.ok() || !file.Length(length) || length >= kMaxReadableFileLength) return false;
    std::string unfinished;  // what followed the last line end so far
    // Hands over the lines that end in piece; false when the sink refuses.
    const auto hand = [&](std::string_view rest) {
        if (!unfinished.empty()) {
            // The line that began in an earlier piece ends here, if at all.
            std::size_t end = std::string_view::npos;
            if (unfinished.back() == '\r' && rest.front() == '\n') {
                end = 1;
            } else if (const std::size_t cr = FindLineEnd(rest, 0); cr != std::string_view::npos) {
                end = cr + 2;
            }
            if (end == std::string_view::npos) {
                unfinished.append(rest);
                return true;
            }
            unfinished.append(rest.substr(0, end));
            if (!sink.Take(unfinished)) return false;
            unfinished.clear();
            rest.remove_prefix(end);
        }
        const std::size_t last = rest.rfind("\r\n");
        const std::size_t ended = last == std::string_view::npos ? 0 : last + 2;
        if (ended > 0 && !sink.Take(rest.substr(0, ended))) return false;
        unfinished.assign(rest.substr(ended));
        return true;
    };
    const std::uint64_t step = std::max<std::size_t>(pieceBytes, 1);
    std::string pieces[2];
    try {
        if (length > 0 && !file.Read(0, std::min(step, length), pieces[0])) return false;
        // Each piece is read on a thread of its own while the one before is
        // handed over, which is when it is parsed.
        std::uint64_t at = 0;
        for (std::size_t k = 0; at < length; ++k) {
            at += pieces[k % 2].size();
            bool nextRead = true;
            const std::function<void()> readNext = [&] {
                nextRead = file.Read(at, std::min(step, length - at), pieces[(k + 1) % 2]);
            };
            ThreadTeam ahead;
            if (at < length && ahead.Start(1, readNext) == 0) readNext();
            const bool handed = hand(pieces[k % 2]);
            ahead.Join();
            if (!handed || !nextRead) return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!unfinished.empty()) {
        std::uint64_t lengthNow = 0;
        const bool grew = file.Length(lengthNow) && lengthNow != length;
        if (!grew && !sink.Take(unfinished)) return false;
    }
    locked = file.locked();
    return true;
}

}  // namespace

bool ReadProtocolBytes(const std::string& path, std::uint64_t maxTailBytes, std::string& out,
                       bool& wholeFile) {
    return ReadUnderRules(
        path,
        [&](bool& locked, bool& busy) {
            return PlainRead(path, maxTailBytes, out, wholeFile, &locked, &busy);
        },
        [&] { return ReadResolving(path, maxTailBytes, out, wholeFile); }, [&] { out.clear(); });
}

bool ReadProtocolInPieces(const std::string& path, ProtocolPieceSink& sink, std::size_t pieceBytes) {
    return ReadUnderRules(
        path,
        [&](bool& locked, bool& busy) {
            sink.Restart();
            return PlainReadInPieces(path, sink, pieceBytes, locked, busy);
        },
        [&] {
            // Rare, and the content is then worked out in memory anyway.
            sink.Restart();
            std::string content;
            bool wholeFile = true;
            const Outcome outcome = ReadResolving(path, kWholeProtocol, content, wholeFile);
            if (outcome == Outcome::Done && !content.empty() && !sink.Take(content)) return Outcome::Failed;
            return outcome;
        },
        [&] { sink.Restart(); });
}

bool ProtocolPartReader::Open(const std::string& path) {
    path_ = path;
    file_.reset();
    if (AnyCopyBeside(path)) return false;
    auto file = std::make_unique<PartReadFile>(path);
    if (!file->ok() || !file->Stamp(stamp_) || stamp_.length >= kMaxReadableFileLength) return false;
    file_ = std::move(file);
    return true;
}

bool ProtocolPartReader::Read(std::uint64_t from, std::uint64_t to, std::string& out) const {
    out.clear();
    if (!file_ || from > to || to > stamp_.length) return false;
    return file_->Read(from, to - from, out);
}

bool ProtocolPartReader::GrewSinceOpen() const {
    std::uint64_t now = 0;
    return file_ && file_->Length(now) && now != stamp_.length;
}

bool ProtocolPartReader::Settled() const {
    // As ReadProtocolBytes judges its plain read: without the shared lock a
    // rewrite may have overlapped, and its copy lies beside until it is done;
    // a lock that someone held past the short wait is waited for there.
    return file_ && (file_->locked() || (!file_->busy() && !AnyCopyBeside(path_)));
}

bool ProtocolStamp(const std::string& path, FileStamp& out) { return StampOfFile(path, out); }

bool RewriteLeftoversBeside(const std::string& path) { return AnyCopyBeside(path); }

}  // namespace kavus
