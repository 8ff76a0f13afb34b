#include "panel/UserEntry.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "panel/AppSettings.h"
#include "panel/RowFold.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "protocol/ProtocolRead.h"
#include "protocol/ProtocolRewrite.h"
#include "protocol/Timeline.h"

namespace kavus {

namespace {

// The bytes a tail load looks at: either one read of the file's end, or the
// protocol as it was when a part reader opened it, read piece by piece as the
// passes reach back. A pass looks only at the bytes its window gained and
// parses only the lines it gained, so read piece by piece a load holds no
// more than a piece and the lines it parses: a run of NUL bytes in front of
// the end (a sparse file of gigabytes) costs reads but no memory.
class TailBytes {
public:
    // The last bytes of a file; whole tells whether they begin at its start.
    TailBytes(std::string_view bytes, bool whole) : bytes_(bytes), length_(bytes.size()), whole_(whole) {}
    // The first `length` bytes of the protocol the reader holds open.
    TailBytes(const ProtocolPartReader& reader, std::uint64_t length)
        : reader_(&reader), length_(length), whole_(true) {}

    std::uint64_t length() const { return length_; }
    bool whole() const { return whole_; }

    // Bytes [from, to), valid until the next call; false when they cannot be read.
    bool View(std::uint64_t from, std::uint64_t to, std::string_view& out) {
        if (reader_ == nullptr) {
            out = bytes_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
            return true;
        }
        if (from < pieceFrom_ || to > pieceFrom_ + pieceLength_) {
            // The passes walk towards the file's start: a piece ends a little
            // past what is asked and reaches as far back as its size allows.
            std::uint64_t high = std::min(length_, to + kOverlap);
            std::uint64_t low = high > pieceSize_ ? high - pieceSize_ : 0;
            if (low > from) {
                low = from;
                high = std::max(high, to);
            }
            pieceSize_ = std::min(pieceSize_ * 2, kLargestPiece);
            // Each piece goes into the memory of the one before.
            pieceLength_ = 0;
            pieceFrom_ = 0;
            const auto n = static_cast<std::size_t>(high - low);
            if (piece_.size() < n && !piece_.Grow(n, 0, 0)) return false;
            if (n != 0 && !reader_->ReadInto(low, high, piece_.data())) return false;
            pieceLength_ = n;
            pieceFrom_ = low;
        }
        out = to == from ? std::string_view()
                         : std::string_view(piece_.data() + (from - pieceFrom_),
                                            static_cast<std::size_t>(to - from));
        return true;
    }

private:
    static constexpr std::uint64_t kOverlap = 64;
    static constexpr std::uint64_t kLargestPiece = 1 << 20;

    std::string_view bytes_;
    const ProtocolPartReader* reader_ = nullptr;
    std::uint64_t length_ = 0;
    bool whole_ = false;
    TextPieceBuffer piece_;
    std::uint64_t pieceLength_ = 0;
    std::uint64_t pieceFrom_ = 0;
    std::uint64_t pieceSize_ = TailStep;
};

// The passes of the tail load.
//
// Pass k looks at the last k × TailStep bytes: the text ends at the first NUL
// at or after the window's start, and begins after the first CR LF inside it
// (at the file's start when the window covers the whole file). From one pass
// to the next the text only gains lines in front, unless a NUL comes into the
// window, which cuts everything after it. So each pass parses only the lines
// it gains, and a pass that gains nothing costs a look at its new bytes: a
// long protocol with no usable line (one huge line, a run of NUL bytes, only
// bad lines) loads in time proportional to its length instead of its square.
class TailPasses {
public:
    TailPasses(CLogParser& parser, TailBytes& bytes) : parser_(parser), bytes_(bytes) {}

    enum class Outcome { Continue, Done, NeedMore, Failed };

    // Works out pass k, the passes before it having been worked out in order.
    Outcome Pass(std::uint64_t k, TimeValue todayStart) {
        const std::uint64_t n = bytes_.length();
        const std::uint64_t window = k * TailStep;
        if (!bytes_.whole() && window > n) return Outcome::NeedMore;
        const bool coversFile = bytes_.whole() && window >= n;
        const std::uint64_t start = coversFile ? 0 : n - window;
        const std::uint64_t previousStart = k == 1 ? n : start_;
        start_ = start;

        // Only the bytes the window gained can hold a NUL that cuts the text
        // shorter, or the CR of a CR LF that lets it begin earlier.
        std::string_view gained;
        if (!bytes_.View(start, previousStart, gained)) return Outcome::Failed;
        const std::size_t text = TextLength(gained);
        const bool cut = text != gained.size();
        if (cut)
            end_ = start + text;
        else if (k == 1)
            end_ = n;
        const bool restart = k == 1 || cut;

        std::uint64_t begin = 0;
        if (!coversFile) {
            std::uint64_t crlf = kNoLine;
            if (!FindCrLf(start, restart ? end_ : previousStart, crlf)) return Outcome::Failed;
            if (crlf != kNoLine)
                begin = crlf + 2;
            else if (restart || !haveText_)
                begin = kNoLine;  // no line starts inside the window
            else
                begin = begin_;
        }

        if (restart || !haveText_) {
            pieces_.clear();
            count_ = 0;
            haveText_ = begin != kNoLine;
            if (haveText_ && !Parse(begin, end_)) return Outcome::Failed;
        } else if (begin < begin_) {
            if (!Parse(begin, begin_)) return Outcome::Failed;
        }
        if (haveText_) begin_ = begin;

        if (coversFile) {
            Assemble(false);
            return Outcome::Done;
        }
        if (count_ == 0 || earliest_ >= todayStart) return Outcome::Continue;
        Assemble(true);
        return Outcome::Done;
    }

private:
    static constexpr std::uint64_t kNoLine = ~std::uint64_t{0};

    struct Piece {
        std::vector<ProtoRecord> records;
        std::string errors;
    };

    // The first CR LF whose CR lies in [from, to) and whose LF lies before
    // the end of the text.
    bool FindCrLf(std::uint64_t from, std::uint64_t to, std::uint64_t& found) {
        found = kNoLine;
        const std::uint64_t stop = std::min(to + 1, end_);
        if (from + 1 >= stop) return true;
        std::string_view b;
        if (!bytes_.View(from, stop, b)) return false;
        for (std::size_t pos = 1; pos < b.size();) {
            const void* hit = std::memchr(b.data() + pos, '\n', b.size() - pos);
            if (hit == nullptr) break;
            const auto lf = static_cast<std::size_t>(static_cast<const char*>(hit) - b.data());
            if (b[lf - 1] == '\r') {
                found = from + lf - 1;
                return true;
            }
            pos = lf + 1;
        }
        return true;
    }

    // Parses the lines of [from, to), which lie in front of those parsed so far.
    bool Parse(std::uint64_t from, std::uint64_t to) {
        std::string_view text;
        if (!bytes_.View(from, to, text)) return false;
        parser_.records.clear();
        parser_.errorText.clear();
        if (!parser_.ProcessText(text)) return false;
        for (const ProtoRecord& r : parser_.records) {
            if (count_ == 0 || r.time < earliest_) earliest_ = r.time;
            ++count_;
        }
        pieces_.push_back(Piece{std::move(parser_.records), std::move(parser_.errorText)});
        parser_.records.clear();
        parser_.errorText.clear();
        return true;
    }

    // The records of the pass in file order, sorted when asked, and its errors.
    void Assemble(bool sort) {
        parser_.records.clear();
        parser_.errorText.clear();
        parser_.records.reserve(count_);
        for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) {
            for (ProtoRecord& r : it->records) parser_.records.push_back(std::move(r));
            parser_.errorText += it->errors;
        }
        if (sort) parser_.SortByTime();
    }

    CLogParser& parser_;
    TailBytes& bytes_;
    std::uint64_t start_ = 0;    // where the last pass's window began
    std::uint64_t end_ = 0;      // where its text ends (first NUL, or the end)
    std::uint64_t begin_ = 0;    // where its text begins
    bool haveText_ = false;      // whether a line began inside its window
    std::vector<Piece> pieces_;  // its text, the latest piece earliest in the file
    std::size_t count_ = 0;      // its records
    TimeValue earliest_ = 0;     // and the earliest of their times
};

}  // namespace

bool LoadProtocolTail(CLogParser& parser, const std::string& path, std::string& errorText, int& passes) {
    return LoadProtocolTail(parser, path, errorText, passes, CurrentRowClock().todayStart);
}

namespace {

enum class TailRun { Done, NeedMore, Failed };

// The passes over what bytes hold, from the first on, until one is done or
// the bytes end short of the next window.
TailRun RunPasses(CLogParser& parser, TailBytes& bytes, TimeValue todayStart, std::string& errorText,
                  int& passes) {
    parser.records.clear();
    parser.errorText.clear();
    errorText.clear();
    TailPasses tail(parser, bytes);
    for (std::uint64_t k = 1;; ++k) {
        const TailPasses::Outcome outcome = tail.Pass(k, todayStart);
        if (outcome == TailPasses::Outcome::NeedMore) return TailRun::NeedMore;
        passes = static_cast<int>(k);
        if (outcome == TailPasses::Outcome::Failed) {
            parser.records.clear();
            parser.errorText.clear();
            return TailRun::Failed;
        }
        if (outcome == TailPasses::Outcome::Done) {
            errorText = std::move(parser.errorText);
            parser.errorText.clear();
            return TailRun::Done;
        }
    }
}

// Where the protocol's text ends for a load: at its length, or, when a client
// is still writing its last line (the file grew since it was opened and does
// not end in CR LF), after the last CR LF in front of that line.
bool TextEnd(const ProtocolPartReader& reader, std::uint64_t& end) {
    end = reader.Stamp().length;
    std::string bytes;
    if (!reader.Read(end - std::min<std::uint64_t>(end, 2), end, bytes)) return false;
    if (KeptLength(bytes, [&] { return reader.GrewSinceOpen(); }) == bytes.size()) return true;
    constexpr std::uint64_t kPiece = 64 * 1024;
    for (std::uint64_t to = end; to > 0;) {
        const std::uint64_t from = to > kPiece ? to - kPiece : 0;
        // One byte past the piece, for a CR LF across its end.
        if (!reader.Read(from, std::min(end, to + 1), bytes)) return false;
        const std::size_t crlf = bytes.rfind("\r\n");
        if (crlf != std::string::npos) {
            end = from + crlf + 2;
            return true;
        }
        to = from;
    }
    end = 0;
    return true;
}

}  // namespace

bool LoadProtocolTail(CLogParser& parser, const std::string& path, std::string& errorText, int& passes,
                      TimeValue todayStart) {
    // The protocol as it was at one open, read piece by piece from the end as
    // far back as the passes reach. Only while a rewrite's leftovers lie
    // beside it, or when a rewrite may have run meanwhile, is it read the
    // plain way below.
    {
        ProtocolPartReader reader;
        std::uint64_t end = 0;
        if (reader.Open(path) && TextEnd(reader, end)) {
            TailBytes bytes(reader, end);
            if (RunPasses(parser, bytes, todayStart, errorText, passes) == TailRun::Done && reader.Settled())
                return true;
        }
    }

    // The passes read windows of TailStep, 2 × TailStep, 3 × TailStep and so
    // on from the end. The file is read in windows that double, and every pass
    // that fits into the bytes read is worked out from them, as if the file had
    // stayed as it was while it was loaded.
    for (std::uint64_t readWindow = TailStep;; readWindow *= 2) {
        passes = static_cast<int>(readWindow / TailStep / 2 + 1);
        std::string read;
        bool wholeFile = false;
        if (!ReadProtocolBytes(path, readWindow, read, wholeFile)) {
            parser.records.clear();
            parser.errorText.clear();
            errorText.clear();
            return false;
        }
        TailBytes bytes(read, wholeFile);
        switch (RunPasses(parser, bytes, todayStart, errorText, passes)) {
            case TailRun::Done:
                return true;
            case TailRun::Failed:
                return false;
            case TailRun::NeedMore:
                break;
        }
    }
}

bool LoadProtocolTail(CLogParser& parser, const std::string& path, std::string& errorText) {
    int passes = 0;
    return LoadProtocolTail(parser, path, errorText, passes);
}

void DeriveCurrentState(const std::vector<ProtoRecord>& records, UserEntry& entry) {
    DeriveCurrentState(records, CurrentRowClock(), entry);
}

void DeriveCurrentState(const std::vector<ProtoRecord>& records, const RowClock& clock, UserEntry& entry) {
    // The rules are written once, over the summed-up records that a refresh
    // keeps between reads.
    RowFold fold;
    for (const ProtoRecord& r : records) fold.Add(r, clock.todayStart);
    fold.Derive(clock, entry);
}

std::string ClockText(TimeValue time) {
    LocalFields fields;
    if (!ToLocalFields(time, fields) || fields.year <= 2000) return std::string();
    return FormatLocalTime(time, "%H:%M");
}

std::string_view UntrustedCopyRowMark() {
    return " (рядом с протоколом лежит непроверенная копия для отката)"_w;
}

bool UserEntry::Reload() {
    // Called when the protocol may have been edited: everything is read anew.
    watch->Forget();
    return Refresh(CurrentRowClock());
}

namespace {

void ShowPart(const RowFold& part, std::uint64_t partId, const RowClock& clock, UserEntry& entry) {
    const bool silent = part.Silent(clock);
    // The timer's refresh mostly finds every row as it was: its texts stay,
    // unless the clock alone changes them or a copy may lie beside.
    if (!clock.copiesInFolder && partId != 0 && entry.shownPart == partId && entry.shownSilent == silent &&
        entry.shownToday == clock.todayStart)
        return;
    part.Derive(clock, entry);
    entry.shownPart = clock.copiesInFolder ? 0 : partId;
    entry.shownSilent = silent;
    entry.shownToday = clock.todayStart;
    // The row is where a supervisor looks first: a copy that this console
    // does not restore means the protocol may not be what its owner saved.
    // Cheap when nothing lies at our names, as almost always.
    if (clock.copiesInFolder && AnyRollbackCopyBeside(entry.protocolPath) &&
        !UntrustedRollbackCopies(entry.protocolPath).empty())
        entry.taskText += UntrustedCopyRowMark();
}

}  // namespace

bool UserEntry::Refresh(const RowClock& clock, const FileStamp* listed) {
    const RowFold* part = watch->Load(protocolPath, clock, listed);
    if (part == nullptr) {
        shownPart = 0;
        projectText = "Не удалось открыть файл "_w;
        projectText += PathToCp1251(protocolPath);
        return false;
    }
    ShowPart(*part, watch->PartId(), clock, *this);
    return true;
}

bool UserEntry::RefreshIfUnchanged(const RowClock& clock, const FileStamp& seen) {
    const RowFold* part = watch->IfUnchanged(seen, clock);
    if (part == nullptr) return false;
    ShowPart(*part, watch->PartId(), clock, *this);
    return true;
}

std::string UserEntry::GetCellText(int column) const {
    switch (column) {
        case 0:
            return userName;
        case 1:
            return ClockText(workStart);
        case 2:
            return projectText;
        case 3:
            return ClockText(projectStart);
        case 4:
            return taskText;
        default:
            return std::string();
    }
}

}  // namespace kavus
