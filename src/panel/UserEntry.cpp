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

// The passes of the tail load, worked out over one read of the file's end.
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
    TailPasses(CLogParser& parser, std::string_view bytes, bool wholeFile)
        : parser_(parser), bytes_(bytes), wholeFile_(wholeFile) {}

    enum class Outcome { Continue, Done, NeedMore, Failed };

    // Works out pass k, the passes before it having been worked out in order.
    Outcome Pass(std::uint64_t k, TimeValue todayStart) {
        const std::size_t n = bytes_.size();
        const std::uint64_t window = k * TailStep;
        if (!wholeFile_ && window > n) return Outcome::NeedMore;
        const bool coversFile = wholeFile_ && window >= n;
        const std::size_t start = coversFile ? 0 : n - static_cast<std::size_t>(window);
        const std::size_t previousStart = k == 1 ? n : start_;
        start_ = start;

        // Only the bytes the window gained can hold a NUL that cuts the text
        // shorter, or the CR of a CR LF that lets it begin earlier.
        const void* nul = std::memchr(bytes_.data() + start, '\0', previousStart - start);
        const bool cut = nul != nullptr;
        if (cut)
            end_ = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes_.data());
        else if (k == 1)
            end_ = n;
        const bool restart = k == 1 || cut;

        std::size_t begin = 0;
        if (!coversFile) {
            const std::size_t crlf = FindCrLf(start, restart ? end_ : previousStart);
            if (crlf != std::string_view::npos)
                begin = crlf + 2;
            else if (restart || !haveText_)
                begin = std::string_view::npos;  // no line starts inside the window
            else
                begin = begin_;
        }

        if (restart || !haveText_) {
            pieces_.clear();
            count_ = 0;
            haveText_ = begin != std::string_view::npos;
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
    struct Piece {
        std::vector<ProtoRecord> records;
        std::string errors;
    };

    // The first CR LF whose CR lies in [from, to) and whose LF lies before
    // the end of the text.
    std::size_t FindCrLf(std::size_t from, std::size_t to) const {
        const char* const b = bytes_.data();
        const std::size_t stop = std::min(to + 1, end_);
        for (std::size_t pos = from + 1; pos < stop;) {
            const void* hit = std::memchr(b + pos, '\n', stop - pos);
            if (hit == nullptr) break;
            const auto lf = static_cast<std::size_t>(static_cast<const char*>(hit) - b);
            if (b[lf - 1] == '\r') return lf - 1;
            pos = lf + 1;
        }
        return std::string_view::npos;
    }

    // Parses the lines of [from, to), which lie in front of those parsed so far.
    bool Parse(std::size_t from, std::size_t to) {
        parser_.records.clear();
        parser_.errorText.clear();
        if (!parser_.ProcessText(bytes_.substr(from, to - from))) return false;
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
    std::string_view bytes_;
    bool wholeFile_;
    std::size_t start_ = 0;      // where the last pass's window began
    std::size_t end_ = 0;        // where its text ends (first NUL, or the end)
    std::size_t begin_ = 0;      // where its text begins
    bool haveText_ = false;      // whether a line began inside its window
    std::vector<Piece> pieces_;  // its text, the latest piece earliest in the file
    std::size_t count_ = 0;      // its records
    TimeValue earliest_ = 0;     // and the earliest of their times
};

}  // namespace

bool LoadProtocolTail(CLogParser& parser, const std::string& path, std::string& errorText, int& passes) {
    return LoadProtocolTail(parser, path, errorText, passes, CurrentRowClock().todayStart);
}

bool LoadProtocolTail(CLogParser& parser, const std::string& path, std::string& errorText, int& passes,
                      TimeValue todayStart) {
    // The passes read windows of TailStep, 2 × TailStep, 3 × TailStep and so
    // on from the end. The file is read in windows that double, and every pass
    // that fits into the bytes read is worked out from them, as if the file had
    // stayed as it was while it was loaded.
    for (std::uint64_t readWindow = TailStep;; readWindow *= 2) {
        parser.records.clear();
        parser.errorText.clear();
        errorText.clear();
        passes = static_cast<int>(readWindow / TailStep / 2 + 1);
        std::string bytes;
        bool wholeFile = false;
        if (!ReadProtocolBytes(path, readWindow, bytes, wholeFile)) return false;
        TailPasses tail(parser, bytes, wholeFile);
        for (std::uint64_t k = 1;; ++k) {
            const TailPasses::Outcome outcome = tail.Pass(k, todayStart);
            if (outcome == TailPasses::Outcome::NeedMore) break;
            passes = static_cast<int>(k);
            if (outcome == TailPasses::Outcome::Failed) {
                parser.records.clear();
                parser.errorText.clear();
                return false;
            }
            if (outcome == TailPasses::Outcome::Done) {
                errorText = std::move(parser.errorText);
                parser.errorText.clear();
                return true;
            }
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
