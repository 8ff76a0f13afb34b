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

#include "platform/ContentDigest.h"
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
        if (ReadRollbackCopy(seen.path, BareProtocolName(path), key, seen.bytes))
            copies.push_back(std::move(seen));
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
// delivers: plain(locked, busy, seen) reads the protocol as it is (adding what
// it delivers to seen when busy), resolving() as its rewrite's leftovers would
// leave it, discard() drops what either gave.
template <typename Plain, typename Resolving, typename Discard>
bool ReadUnderRules(const std::string& path, Plain&& plain, Resolving&& resolving, Discard&& discard) {
    // A lock held past the short wait is a save at work (or a client that
    // forgot its lock): read again, for as long as a save would wait for a
    // client, rather than take what may be half old and half new.
    const auto deadline = std::chrono::steady_clock::now() + ProtocolLockWait();
    // But anyone who can open a protocol for reading can hold its lock for
    // good, and every protocol of the share at once: then no save can run
    // either, and waiting for each protocol in turn would stall every refresh
    // and report for seconds per protocol. The same bytes read twice in a row
    // without the lock, with no save's copy beside the protocol before or
    // after either read, are bytes that the protocol held: a save caught half
    // way by both reads would have to tear them alike.
    bool havePrevious = false;
    std::uint64_t previousLength = 0, previousDigest = 0;
    for (;;) {
        if (!AnyCopyBeside(path)) {
            bool locked = false, busy = false;
            ContentDigester seen;
            const bool ok = plain(locked, busy, seen);
            // A read that could not hold the shared lock may have overlapped a
            // rewrite, whose copy lies beside the protocol until it is done.
            if (!ok || locked) return ok;
            if (!AnyCopyBeside(path)) {
                // No lock on this file system (or on Windows, which has no
                // shared lock that a save waits for): as read.
                if (!busy) return true;
                if (havePrevious && previousLength == seen.Length() && previousDigest == seen.Value())
                    return true;
                havePrevious = true;
                previousLength = seen.Length();
                previousDigest = seen.Value();
                discard();
                if (std::chrono::steady_clock::now() >= deadline) return false;
                PauseBriefly();
                continue;
            }
        }
        havePrevious = false;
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

std::string_view UpToNul(std::string_view bytes) { return bytes.substr(0, TextLength(bytes)); }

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

// The size a buffer grows to when it needs `needed` bytes: a line of
// many pieces makes it grow several times, but never much past the line.
std::size_t Grown(const TextPieceBuffer& buffer, std::size_t needed) {
    return std::max(needed, buffer.size() + buffer.size() / 2);
}

// How a read hands a protocol over in pieces.
struct PieceReading {
    std::size_t pieceBytes = kProtocolTextPiece;
    // Each piece is read on a thread of its own into the second buffer while
    // the one before is handed over, which is when it is parsed.
    bool readAhead = false;
    // Only the text: the content up to its first NUL byte.
    bool text = false;
};

// The protocol as it is, in pieces that end at line ends, read into
// page-aligned memory (buffers: one, or two when reading ahead). The bytes
// after the last line end wait in front of the next piece, and at the end of
// the read they are handed over as a whole read keeps them: a line that its
// writer had not finished when the file grew meanwhile stays unread.
//
// When only the text is read, it ends at the first NUL byte, and the piece
// of a line before that NUL is its last line when the whole read would keep
// it: when the file did not grow, or a CR LF follows the NUL. The read stops
// as soon as that is settled, so a hole of gigabytes behind the text (a
// sparse file) is not read at all. Otherwise everything is handed over, and
// a run of NUL bytes without a line end is handed over once it outgrows a
// piece instead of being kept whole: the reader's text ends at its first NUL
// anyway.
bool PlainReadPieces(const std::string& path, ProtocolPieceSink& sink, TextPieceBuffer* buffers,
                     const PieceReading& how, bool& locked, bool& busy, ContentDigester& seen) {
    sink.Restart();
    PartReadFile file(path);
    busy = file.busy();
    ContentDigester* const handed = busy ? &seen : nullptr;
    std::uint64_t length = 0;
    if (!file.ok() || !file.Length(length) || length >= kMaxReadableFileLength) return false;
    const std::size_t pieceBytes = std::max<std::size_t>(how.pieceBytes, 1);
    const auto grew = [&] {
        std::uint64_t now = 0;
        return file.Length(now) && now != length;
    };
    const auto hand = [&sink, handed](const char* data, std::size_t from, std::size_t to) {
        if (to <= from) return true;
        const std::string_view piece(data + from, to - from);
        if (handed != nullptr) handed->Add(piece);
        return sink.Take(piece);
    };

    int b = 0;  // the buffer in hand
    // In buffers[b]: [text, cut) waits to be handed over, [keepFrom, keepFrom
    // + keep) goes in front of the next piece (what followed the last line
    // end, or the piece of a line before a NUL).
    std::size_t text = 0, cut = 0, keepFrom = 0, keep = 0;
    bool ended = false;         // a NUL ended the text
    bool endAfterNul = false;   // and a CR LF follows it
    bool returnBefore = false;  // the last byte read is a CR
    bool lastKept = false;      // settled: the bytes kept are the last line
    for (std::uint64_t offset = 0; offset < length;) {
        // Each byte lands at the place in a page of memory that it has in
        // a page of the file: the system's copy runs several times slower on
        // some processors when its target lies a few bytes past its source.
        const auto at = keep + static_cast<std::size_t>((offset - keep) % kPage);
        const int to = how.readAhead && offset > 0 ? 1 - b : b;
        TextPieceBuffer& into = buffers[to];
        if (to == b) {
            if (!hand(into.data(), text, cut)) return false;
            if (into.size() < at + pieceBytes && !into.Grow(Grown(into, at + pieceBytes), keepFrom, keep))
                return false;
            if (keep != 0 && at - keep != keepFrom)
                std::memmove(into.data() + at - keep, into.data() + keepFrom, keep);
        } else if (into.size() < at + pieceBytes && !into.Grow(Grown(into, at + pieceBytes), 0, 0)) {
            return false;
        }
        // Read ahead, a piece is of its size; otherwise it fills the buffer.
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(how.readAhead ? pieceBytes : into.size() - at, length - offset));
        if (to == b) {
            if (!file.ReadInto(offset, n, into.data() + at)) return false;
        } else {
            bool read = true;
            const std::function<void()> readNext = [&] { read = file.ReadInto(offset, n, into.data() + at); };
            ThreadTeam ahead;
            if (ahead.Start(1, readNext) == 0) readNext();
            if (keep != 0) std::memcpy(into.data() + at - keep, buffers[b].data() + keepFrom, keep);
            const bool handed = hand(buffers[b].data(), text, cut);
            ahead.Join();
            if (!handed || !read) return false;
            b = to;
        }
        offset += n;
        char* const data = into.data();
        const std::size_t start = at;
        const std::size_t end = at + n;
        text = at - keep;
        if (ended) {
            // Read only to tell whether a CR LF follows the NUL.
            endAfterNul = HasLineEnd(data, start, end, returnBefore);
            returnBefore = data[end - 1] == '\r';
            cut = keepFrom = text;
            if (endAfterNul) break;
            continue;
        }
        std::size_t stop = end;
        if (how.text) {
            stop = start + TextLength(std::string_view(data + start, n));
            if (stop != end) {
                ended = true;
                endAfterNul = HasLineEnd(data, stop + 1, end, false);
                returnBefore = data[end - 1] == '\r';
            }
        }
        const std::size_t last = AfterLastLineEnd(data, text, start, stop);
        cut = last != 0 ? last : text;
        if (!how.text && last == 0 && stop - text >= pieceBytes && FindByte(data + text, stop - text, '\0'))
            cut = stop;
        keepFrom = cut;
        keep = stop - cut;
        if (!how.readAhead) {
            // Handed over while it is still in the processor's cache.
            if (!hand(data, text, cut)) return false;
            text = cut;
        }
        // After a NUL, all that is left to settle is whether the piece of a
        // line in front of it is handed over.
        if (ended && (keep == 0 || endAfterNul || !grew())) {
            lastKept = true;
            break;
        }
    }
    // What waits in front of the bytes kept is whole lines (or a run of
    // NULs that outgrew a piece).
    const std::size_t kept =
        keep == 0 || lastKept || endAfterNul
            ? keepFrom + keep - text
            : KeptLength(std::string_view(buffers[b].data() + text, keepFrom + keep - text), grew);
    if (!hand(buffers[b].data(), text, text + kept)) return false;
    locked = file.locked();
    return true;
}

// ReadUnderRules of a read in pieces as `how` says.
bool ReadInPieces(const std::string& path, ProtocolPieceSink& sink, TextPieceBuffer* buffers,
                  const PieceReading& how) {
    return ReadUnderRules(
        path,
        [&](bool& locked, bool& busy, ContentDigester& seen) {
            return PlainReadPieces(path, sink, buffers, how, locked, busy, seen);
        },
        [&] {
            // Rare, and the content is then worked out in memory anyway.
            sink.Restart();
            std::string content;
            bool wholeFile = true;
            const Outcome outcome = ReadResolving(path, kWholeProtocol, content, wholeFile);
            const std::string_view piece = how.text ? UpToNul(content) : std::string_view(content);
            if (outcome == Outcome::Done && !piece.empty() && !sink.Take(piece)) return Outcome::Failed;
            return outcome;
        },
        [&] { sink.Restart(); });
}

}  // namespace

bool ReadProtocolBytes(const std::string& path, std::uint64_t maxTailBytes, std::string& out,
                       bool& wholeFile) {
    return ReadUnderRules(
        path,
        [&](bool& locked, bool& busy, ContentDigester& seen) {
            const bool read = PlainRead(path, maxTailBytes, out, wholeFile, &locked, &busy);
            if (read && busy) seen.Add(out);
            return read;
        },
        [&] { return ReadResolving(path, maxTailBytes, out, wholeFile); }, [&] { out.clear(); });
}

bool ReadProtocolInPieces(const std::string& path, ProtocolPieceSink& sink, std::size_t pieceBytes) {
    TextPieceBuffer buffers[2];
    return ReadInPieces(path, sink, buffers, PieceReading{pieceBytes, true, false});
}

bool ReadProtocolText(const std::string& path, ProtocolPieceSink& sink, TextPieceBuffer& buffer,
                      std::size_t pieceBytes) {
    return ReadInPieces(path, sink, &buffer, PieceReading{pieceBytes, false, true});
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

bool ProtocolPartReader::ReadInto(std::uint64_t from, std::uint64_t to, char* dest) const {
    if (!file_ || from > to || to > stamp_.length) return false;
    return file_->ReadInto(from, static_cast<std::size_t>(to - from), dest);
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

std::size_t TextLength(std::string_view bytes) {
    if (bytes.empty()) return 0;  // perhaps no memory at all behind it
    const char* nul = FindByte(bytes.data(), bytes.size(), '\0');
    return nul == nullptr ? bytes.size() : static_cast<std::size_t>(nul - bytes.data());
}

bool ProtocolStamp(const std::string& path, FileStamp& out) { return StampOfFile(path, out); }

bool RewriteLeftoversBeside(const std::string& path) { return AnyCopyBeside(path); }

}  // namespace kavus
