#include "protocol/ProtocolRead.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/FileAccess.h"
#include "platform/KeyedDigest.h"
#include "platform/LockedFile.h"
#include "platform/Memory.h"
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
                // A run of NUL bytes without a line end (a sparse file's
                // hole) would be held whole: the text ends at its first NUL,
                // so the reader can take it at once and only digest the rest.
                if (unfinished.size() > pieceBytes && FindByte(unfinished.data(), unfinished.size(), '\0')) {
                    if (!sink.Take(unfinished)) return false;
                    unfinished.clear();
                }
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

// The text ends at its first NUL byte.
std::string_view UpToNul(std::string_view bytes) {
    const char* nul = FindByte(bytes.data(), bytes.size(), '\0');
    return nul == nullptr ? bytes : bytes.substr(0, static_cast<std::size_t>(nul - bytes.data()));
}

// One past the LF of the last CR LF whose LF lies in [from, end) of data and
// whose CR lies at or after first, or 0 when there is none.
std::size_t AfterLastLineEnd(const char* data, std::size_t first, std::size_t from, std::size_t end) {
    from = std::max(from, first + 1);
    for (std::size_t i = end; i-- > from;)
        if (data[i] == '\n' && data[i - 1] == '\r') return i + 1;
    return 0;
}

// Whether a CR LF lies in [from, end) of data, or begins at from - 1 when
// returnBefore says that byte was a CR.
bool HasLineEnd(const char* data, std::size_t from, std::size_t end, bool returnBefore) {
    if (from < end && returnBefore && data[from] == '\n') return true;
    for (std::size_t i = from + 1; i < end; ++i)
        if (data[i] == '\n' && data[i - 1] == '\r') return true;
    return false;
}

constexpr std::size_t kPage = 4096;

// The text of the protocol as it is, in pieces that end at line ends, read
// into page-aligned memory: the bytes after the last line end wait until the
// next piece has been read, and at the end of the read they are handed over
// as a whole read keeps them (a line that its writer had not finished when
// the file grew meanwhile stays unread). The text ends at the first NUL
// byte, and the piece of a line before it is its last line when the whole
// read would keep it: when the file did not grow, or a CR LF follows the NUL.
bool PlainReadText(const std::string& path, ProtocolPieceSink& sink, TextPieceBuffer& buffer,
                   std::size_t pieceBytes, bool& locked, bool& busy) {
    sink.Restart();
    PartReadFile file(path);
    busy = file.busy();
    std::uint64_t length = 0;
    if (!file.ok() || !file.Length(length) || length >= kMaxReadableFileLength) return false;
    pieceBytes = std::max<std::size_t>(pieceBytes, 1);
    // buffer[text, text + carry): what followed the last line end handed over.
    std::size_t text = 0;
    std::size_t carry = 0;
    // After a NUL the text has ended; the rest is read only to tell whether
    // a CR LF follows.
    bool ended = false;
    bool endAfterNul = false;
    bool returnBefore = false;
    for (std::uint64_t offset = 0; offset < length;) {
        // Each byte lands at the place in a page of memory that it has in
        // a page of the file: the system's copy runs several times slower on
        // some processors when its target lies a few bytes past its source.
        const auto at = static_cast<std::size_t>((offset - carry) % kPage);
        if (buffer.size() < at + carry + pieceBytes &&
            !buffer.Grow(std::max(at + carry + pieceBytes, 2 * buffer.size()), text, carry))
            return false;
        char* const data = buffer.data();
        if (carry != 0 && at != text) std::memmove(data + at, data + text, carry);
        text = at;
        const std::size_t start = text + carry;
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - start, length - offset));
        if (!file.ReadInto(offset, n, data + start)) return false;
        offset += n;
        const std::size_t end = start + n;
        if (ended) {
            endAfterNul = endAfterNul || HasLineEnd(data, start, end, returnBefore);
            returnBefore = data[end - 1] == '\r';
            continue;
        }
        std::size_t stop = end;
        if (const char* nul = FindByte(data + start, n, '\0')) {
            stop = static_cast<std::size_t>(nul - data);
            ended = true;
            endAfterNul = HasLineEnd(data, stop + 1, end, false);
            returnBefore = data[end - 1] == '\r';
        }
        const std::size_t cut = AfterLastLineEnd(data, text, start, stop);
        if (cut != 0) {
            if (!sink.Take(std::string_view(data + text, cut - text))) return false;
            text = cut;
        }
        carry = stop - text;
    }
    if (carry != 0) {
        std::uint64_t lengthNow = 0;
        const bool grew = file.Length(lengthNow) && lengthNow != length;
        if ((!grew || endAfterNul) && !sink.Take(std::string_view(buffer.data() + text, carry))) return false;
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

bool ReadProtocolText(const std::string& path, ProtocolPieceSink& sink, TextPieceBuffer& buffer,
                      std::size_t pieceBytes) {
    return ReadUnderRules(
        path,
        [&](bool& locked, bool& busy) { return PlainReadText(path, sink, buffer, pieceBytes, locked, busy); },
        [&] {
            // Rare, and the content is then worked out in memory anyway.
            sink.Restart();
            std::string content;
            bool wholeFile = true;
            const Outcome outcome = ReadResolving(path, kWholeProtocol, content, wholeFile);
            const std::string_view text = UpToNul(content);
            if (outcome == Outcome::Done && !text.empty() && !sink.Take(text)) return Outcome::Failed;
            return outcome;
        },
        [&] { sink.Restart(); });
}

bool TextPieceBuffer::Grow(std::size_t size, std::size_t keepFrom, std::size_t keep) {
    size = (size + kPage - 1) / kPage * kPage;
    try {
        std::unique_ptr<char[], Free> grown(
            static_cast<char*>(::operator new[](size, std::align_val_t{kPage})));
        if (keep != 0) std::memcpy(grown.get() + keepFrom, data_.get() + keepFrom, keep);
        data_ = std::move(grown);
        size_ = size;
        return true;
    } catch (const std::bad_alloc&) {
        Release();
        return false;
    }
}

void TextPieceBuffer::Release() {
    data_.reset();
    size_ = 0;
}

void TextPieceBuffer::Free::operator()(char* p) const { ::operator delete[](p, std::align_val_t{kPage}); }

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
