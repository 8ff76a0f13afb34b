#include "panel/TailWatch.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "panel/UserEntry.h"
#include "platform/ContentDigest.h"
#include "protocol/CsvFields.h"
#include "protocol/FileReaders.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolRead.h"

namespace kavus {

namespace {

// Reading backwards from the end starts with one window and doubles, up to
// this much at a time, so that a protocol all of today costs a bounded amount.
constexpr std::uint64_t kLargestChunk = std::uint64_t{1} << 20;
// The bytes in front of the resume point whose digest tells a file that grew
// from one that was rewritten.
constexpr std::uint64_t kDigestSpan = 1024;
constexpr std::size_t kNone = std::string_view::npos;

std::atomic<std::uint64_t> lastPartId{0};

std::uint64_t NewPartId() { return lastPartId.fetch_add(1, std::memory_order_relaxed) + 1; }

bool EndsWithCrLf(std::string_view text) {
    return text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n';
}

bool HasNul(std::string_view text) { return TextLength(text) != text.size(); }

// Where the last line begins: after the last CR LF, or at 0.
std::size_t LastLineStart(std::string_view text) {
    const std::size_t crlf = text.rfind("\r\n");
    return crlf == kNone ? 0 : crlf + 2;
}

// The record of one line as a read makes it, if the line makes one.
bool ParseOne(CLogParser& parser, std::string_view text, std::size_t from, std::size_t to, ProtoRecord& out) {
    const std::string_view line = TrimBlanks(text.substr(from, to - from));
    if (line.empty()) return false;
    parser.records.clear();
    parser.errorText.clear();
    parser.ParseLine(line);
    if (parser.records.empty()) return false;
    out = std::move(parser.records.back());
    parser.records.clear();
    return true;
}

}  // namespace

std::uint32_t TailWatch::NameId(const std::string& name, int field) {
    // A row's lines name one user and a handful of projects and tasks, and
    // mostly repeat the line before.
    std::uint32_t& recent = recent_[field];
    if (recent < names_.size() && names_[recent] == name) return recent;
    for (std::size_t i = names_.size(); i-- > 0;) {
        if (names_[i] == name) return recent = static_cast<std::uint32_t>(i);
    }
    names_.push_back(name);
    return recent = static_cast<std::uint32_t>(names_.size() - 1);
}

void TailWatch::AddFrontLine(std::uint64_t start, const ProtoRecord& record) {
    Line line;
    line.start = start;
    line.time = record.time;
    line.status = record.status;
    line.user = NameId(record.user, 0);
    line.project = NameId(record.project, 1);
    line.task = NameId(record.task, 2);
    front_.push_back(line);
}

void TailWatch::SetDigest(std::string_view bytes, std::uint64_t bytesStart) {
    digestFrom_ = resumeAt_ > kDigestSpan ? resumeAt_ - kDigestSpan : 0;
    digest_ = ContentDigest(bytes.substr(static_cast<std::size_t>(digestFrom_ - bytesStart),
                                         static_cast<std::size_t>(resumeAt_ - digestFrom_)));
}

// The lines of [from, to) in front of L: the window's width before the CR LF
// in front of L, where a loaded part may begin.
TailWatch::Step TailWatch::ReadFront(const ProtocolPartReader& reader, CLogParser& parser, std::uint64_t from,
                                     std::uint64_t to) {
    std::string bytes;
    if (!reader.Read(from, to, bytes)) return Step::Failed;
    bytesRead_ += bytes.size();
    if (HasNul(bytes)) return Step::Fallback;
    std::size_t p = 0;
    if (from > 0) {
        const std::size_t crlf = FindLineEnd(bytes, 0);
        if (crlf == kNone) return Step::Done;
        p = crlf + 2;
    }
    while (p < bytes.size()) {
        std::size_t q = FindLineEnd(bytes, p);
        if (q == kNone) q = bytes.size();
        ProtoRecord record;
        if (ParseOne(parser, bytes, p, q, record)) AddFrontLine(from + p, record);
        p = q + 2;
    }
    return Step::Done;
}

TailWatch::Step TailWatch::Scan(const std::string& path, const RowClock& clock) {
    valid_ = false;
    ProtocolPartReader reader;
    if (!reader.Open(path)) return Step::Fallback;
    FileStamp stamp = reader.Stamp();
    std::uint64_t length = stamp.length;

    CLogParser parser;
    front_.clear();
    frontFrom_ = 0;
    names_.clear();
    for (std::uint32_t& r : recent_) r = 0;
    haveOld_ = false;
    lastOld_ = 0;
    RowFold later;  // the records after the chunk in hand
    RowFold unfinished;
    std::uint64_t resumeAt = length;
    bool digestKnown = false;
    std::uint64_t digest = 0, digestFrom = 0;

    struct Parsed {
        std::uint64_t start;
        bool finished;
        ProtoRecord record;
    };
    std::vector<Parsed> parsed;
    std::string bytes;
    std::uint64_t chunkEnd = length;
    std::uint64_t chunk = TailStep;
    bool atEnd = true;
    for (;;) {
        const std::uint64_t from = chunkEnd > chunk ? chunkEnd - chunk : 0;
        if (!reader.Read(from, chunkEnd, bytes)) return Step::Failed;
        bytesRead_ += bytes.size();
        // Where a NUL byte cuts the text depends on the window; the plain
        // load works that out.
        if (HasNul(bytes)) return Step::Fallback;
        if (atEnd) {
            // A client may be writing its last line: it waits for the next read.
            const std::size_t kept = KeptLength(bytes, [&] { return reader.GrewSinceOpen(); });
            if (kept != bytes.size()) {
                if (kept == 0) return Step::Fallback;
                bytes.resize(kept);
                chunkEnd = length = from + kept;
                stamp.length = length;
            }
        }
        std::size_t lineStart = 0;
        if (from > 0) {
            const std::size_t crlf = FindLineEnd(bytes, 0);
            // All of it inside one line, or only that line's CR LF at its
            // end: no line starts in the window, and taking the window again
            // from the same end would never get further.
            if (crlf == kNone || crlf + 2 == bytes.size()) {
                chunk *= 2;
                continue;
            }
            lineStart = crlf + 2;
        }
        const std::string_view text(bytes);
        if (atEnd) {
            resumeAt = EndsWithCrLf(text) ? length : from + std::max(LastLineStart(text), lineStart);
            if (text.empty()) resumeAt = length;
            digestFrom = resumeAt > kDigestSpan ? resumeAt - kDigestSpan : 0;
            if (digestFrom >= from) {
                digest = ContentDigest(text.substr(static_cast<std::size_t>(digestFrom - from),
                                                   static_cast<std::size_t>(resumeAt - digestFrom)));
                digestKnown = true;
            }
        }

        parsed.clear();
        for (std::size_t p = lineStart; p < text.size();) {
            std::size_t q = FindLineEnd(text, p);
            const bool finished = q != kNone;
            if (!finished) q = text.size();
            ProtoRecord record;
            if (ParseOne(parser, text, p, q, record))
                parsed.push_back(Parsed{from + p, finished, std::move(record)});
            p = q + 2;
        }

        std::size_t lastOld = kNone;
        for (std::size_t i = parsed.size(); i-- > 0;) {
            if (parsed[i].record.time < clock.todayStart) {
                lastOld = i;
                break;
            }
        }
        const std::size_t firstKept = lastOld == kNone ? 0 : lastOld;
        if (lastOld != kNone && !parsed[lastOld].finished) return Step::Fallback;
        RowFold here;
        for (std::size_t i = firstKept; i < parsed.size(); ++i) {
            if (parsed[i].finished)
                here.Add(parsed[i].record, clock.todayStart);
            else
                unfinished.Add(parsed[i].record, clock.todayStart);
        }
        here.Append(later);
        later = std::move(here);
        atEnd = false;

        if (lastOld != kNone) {
            haveOld_ = true;
            lastOld_ = parsed[lastOld].start;
            frontFrom_ = 0;
            if (lastOld_ >= 2) {
                // The lines from where the loaded part begins now, at most a
                // window's width before the CR LF in front of L. As the file
                // grows, the part's start moves towards L, then jumps back a
                // window's width; the tail is then read again.
                const std::uint64_t cr = lastOld_ - 2;
                const std::uint64_t k = (length - cr + TailStep - 1) / TailStep;
                const std::uint64_t frontFrom = k * TailStep >= length ? 0 : length - k * TailStep;
                frontFrom_ = frontFrom;
                if (frontFrom < from + lineStart) {
                    const Step step = ReadFront(reader, parser, frontFrom, from + lineStart);
                    if (step != Step::Done) return step;
                }
                for (std::size_t i = 0; i < lastOld; ++i) {
                    const std::uint64_t start = parsed[i].start;
                    if (start >= frontFrom + 2 || (start == 0 && frontFrom == 0))
                        AddFrontLine(start, parsed[i].record);
                }
            }
            break;
        }
        if (from == 0) break;  // the whole file, nothing from before today
        chunkEnd = from + lineStart;
        chunk = std::min(chunk * 2, kLargestChunk);
    }

    if (!digestKnown) {
        std::string span;
        if (!reader.Read(digestFrom, resumeAt, span)) return Step::Failed;
        bytesRead_ += span.size();
        digest = ContentDigest(span);
    }
    if (!reader.Settled()) return Step::Fallback;

    stamp_ = stamp;
    todayStart_ = clock.todayStart;
    resumeAt_ = resumeAt;
    digestFrom_ = digestFrom;
    digest_ = digest;
    fromLastOld_ = std::move(later);
    unfinished_ = std::move(unfinished);
    if (!WorkOutPart(part_)) return Step::Fallback;
    valid_ = true;
    return Step::Done;
}

TailWatch::Step TailWatch::Extend(const std::string& path, const FileStamp& seen) {
    ProtocolPartReader reader;
    if (!reader.Open(path)) return Step::Fallback;
    FileStamp stamp = reader.Stamp();
    if (!stamp.SameFile(stamp_) || stamp.length <= stamp_.length || !seen.SameFile(stamp))
        return Step::Rescan;

    std::string bytes;
    if (!reader.Read(digestFrom_, stamp.length, bytes)) return Step::Failed;
    bytesRead_ += bytes.size();
    const auto kept = static_cast<std::size_t>(resumeAt_ - digestFrom_);
    if (ContentDigest(std::string_view(bytes).substr(0, kept)) != digest_) return Step::Rescan;
    std::string_view fresh = std::string_view(bytes).substr(kept);
    if (HasNul(fresh)) return Step::Rescan;
    fresh = fresh.substr(0, KeptLength(fresh, [&] { return reader.GrewSinceOpen(); }));
    stamp.length = resumeAt_ + fresh.size();

    CLogParser parser;
    RowFold added, unfinished;
    for (std::size_t p = 0; p < fresh.size();) {
        std::size_t q = FindLineEnd(fresh, p);
        const bool finished = q != kNone;
        if (!finished) q = fresh.size();
        ProtoRecord record;
        if (ParseOne(parser, fresh, p, q, record)) {
            // A record from before today moves L: the loaded part is found anew.
            if (record.time < todayStart_) return Step::Rescan;
            if (finished)
                added.Add(record, todayStart_);
            else
                unfinished.Add(record, todayStart_);
        }
        p = q + 2;
    }
    if (!reader.Settled()) return Step::Fallback;

    const std::uint64_t resumeAt = EndsWithCrLf(fresh) ? stamp.length : resumeAt_ + LastLineStart(fresh);
    const std::uint64_t bytesStart = digestFrom_;
    fromLastOld_.Append(added);
    unfinished_ = std::move(unfinished);
    resumeAt_ = resumeAt;
    stamp_ = stamp;
    SetDigest(bytes, bytesStart);
    if (!WorkOutPart(part_)) return Step::Rescan;
    return Step::Done;
}

bool TailWatch::WorkOutPart(RowFold& part) const {
    RowFold fold;
    bool whole = true;
    std::size_t first = 0;
    if (haveOld_ && lastOld_ >= 2) {
        // The first window that begins at or before the CR LF in front of L.
        const std::uint64_t length = stamp_.length;
        const std::uint64_t cr = lastOld_ - 2;
        const std::uint64_t k = (length - cr + TailStep - 1) / TailStep;
        if (k * TailStep < length) {
            whole = false;
            const std::uint64_t windowStart = length - k * TailStep;
            if (windowStart < frontFrom_) return false;  // lines in front of those kept
            first = static_cast<std::size_t>(
                std::lower_bound(front_.begin(), front_.end(), windowStart + 2,
                                 [](const Line& line, std::uint64_t at) { return line.start < at; }) -
                front_.begin());
        }
    }
    if (whole && frontFrom_ != 0) return false;
    for (std::size_t i = first; i < front_.size(); ++i) {
        const Line& line = front_[i];
        fold.Add(line.time, line.status, names_[line.user], names_[line.project], names_[line.task],
                 todayStart_);
    }
    fold.Append(fromLastOld_);
    fold.Append(unfinished_);
    // A part that does not cover the file is taken in time order.
    if (!whole && !fold.InTimeOrder()) return false;
    part = std::move(fold);
    return true;
}

namespace {

bool NothingChanged(const FileStamp& seen, const FileStamp& read) {
    return seen.SameFile(read) && seen.length == read.length && seen.modified == read.modified &&
           seen.changed == read.changed;
}

}  // namespace

// A protocol that only the plain tail load can follow (a run of NUL bytes,
// a part out of time order) is read again only when it changed: the watch
// keeps what that load gave with the stamp the protocol had before and
// after it. Not while a rollback copy lies in the folder, whose resolution
// may change what the load gives without changing the protocol.
const RowFold* TailWatch::PlainIfUnchanged(const FileStamp& seen, const RowClock& clock) {
    const bool stamped = seen.volume != 0 || seen.index != 0;
    if (!stamped || !plainValid_ || clock.copiesInFolder || clock.todayStart != plainToday_ ||
        !NothingChanged(seen, plainStamp_))
        return nullptr;
    bytesRead_ = 0;
    how_ = How::Nothing;
    return &plain_;
}

const RowFold* TailWatch::IfUnchanged(const FileStamp& seen, const RowClock& clock) {
    const bool stamped = seen.volume != 0 || seen.index != 0;
    if (!stamped || !valid_ || clock.todayStart != todayStart_ || !NothingChanged(seen, stamp_))
        return PlainIfUnchanged(seen, clock);
    bytesRead_ = 0;
    how_ = How::Nothing;
    return &part_;
}

const RowFold* TailWatch::Load(const std::string& path, const RowClock& clock, const FileStamp* listed) {
    bytesRead_ = 0;
    if (plainValid_ && !valid_) {
        FileStamp seen;
        const bool stamped = listed != nullptr && (listed->volume != 0 || listed->index != 0);
        if (stamped) seen = *listed;
        if (stamped || ProtocolStamp(path, seen)) {
            if (const RowFold* plain = PlainIfUnchanged(seen, clock)) return plain;
        }
    }
    plainValid_ = false;
    Step step = Step::Rescan;
    if (valid_ && clock.todayStart == todayStart_) {
        FileStamp seen;
        const bool stamped = listed != nullptr && (listed->volume != 0 || listed->index != 0);
        if (stamped) seen = *listed;
        if ((stamped || ProtocolStamp(path, seen)) && seen.SameFile(stamp_)) {
            if (NothingChanged(seen, stamp_)) {
                how_ = How::Nothing;
                return &part_;
            }
            if (seen.length > stamp_.length) {
                step = Extend(path, seen);
                if (step == Step::Done) {
                    how_ = How::Appended;
                    partId_ = NewPartId();
                    return &part_;
                }
            }
        }
    }
    if (step == Step::Rescan) step = Scan(path, clock);
    if (step == Step::Done) {
        how_ = How::Tail;
        partId_ = NewPartId();
        return &part_;
    }
    valid_ = false;
    if (step == Step::Failed) return nullptr;

    // What the watch cannot follow (NUL bytes, a part out of time order, a
    // rewrite's leftovers beside the protocol) the plain tail load reads.
    how_ = How::Fallback;
    partId_ = NewPartId();
    FileStamp before;
    const bool keepable = !clock.copiesInFolder && ProtocolStamp(path, before);
    CLogParser parser;
    std::string errorText;
    int passes = 0;
    if (!LoadProtocolTail(parser, path, errorText, passes, clock.todayStart)) return nullptr;
    plain_ = RowFold();
    for (const ProtoRecord& r : parser.records) plain_.Add(r, clock.todayStart);
    FileStamp after;
    plainValid_ = keepable && (before.volume != 0 || before.index != 0) && ProtocolStamp(path, after) &&
                  after == before;
    plainStamp_ = before;
    plainToday_ = clock.todayStart;
    return &plain_;
}

}  // namespace kavus
