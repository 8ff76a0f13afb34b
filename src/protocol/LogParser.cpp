#include "protocol/LogParser.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Clock.h"
#include "platform/ContentDigest.h"
#include "platform/FileAccess.h"
#include "platform/Memory.h"
#include "platform/Parallel.h"
#include "platform/Text1251.h"
#include "platform/WorkerPool.h"
#include "protocol/CsvFields.h"
#include "protocol/ProtocolRead.h"
#include "protocol/Timeline.h"

namespace kavus {

namespace {

// Protocol lines are a few dozen bytes long; counting the line ends of the
// first piece of a text tells how many records to expect in total bytes of
// such text without a pass over all of it.
std::size_t EstimateLineCount(std::string_view text, std::uint64_t total) {
    constexpr std::size_t kSample = 64 * 1024;
    const std::size_t sample = std::min(text.size(), kSample);
    const auto ends = static_cast<std::size_t>(std::count(text.data(), text.data() + sample, '\n'));
    const double estimate = sample == 0 ? 0.0
                                        : static_cast<double>(ends + 1) * static_cast<double>(total) /
                                              static_cast<double>(sample);
    // No record line is shorter than this; a sample full of blank lines must
    // not make us reserve for a multitude of records.
    constexpr std::uint64_t kShortestLine = 16;
    return static_cast<std::size_t>(
        std::min<double>(estimate, static_cast<double>(total / kShortestLine + 1)));
}

// Where text is cut into at most count pieces of about equal length: the
// end of each piece, each but the last just after a line end. A line end is
// found at most once: a long line without one simply makes fewer pieces.
std::vector<std::size_t> PieceEnds(std::string_view text, std::size_t count) {
    std::vector<std::size_t> ends;
    ends.reserve(count);
    std::size_t from = 0;
    for (std::size_t k = 1; k < count; ++k) {
        const std::size_t target = std::max(from, text.size() / count * k);
        const std::size_t end = FindLineEnd(text, target);
        if (end == std::string_view::npos || end + 2 >= text.size()) break;
        from = end + 2;
        ends.push_back(from);
    }
    ends.push_back(text.size());
    return ends;
}

// A line that parses uses its first six fields.
constexpr std::size_t kFieldsUsed = 6;

// The blanks at both ends of [begin, end) of data cut away.
inline std::string_view TrimmedRange(const char* data, std::size_t begin, std::size_t end) {
    return TrimBlanks(std::string_view(data + begin, end - begin));
}

// 0x80 in every byte of v that is zero, 0 in every other byte (no borrow
// between bytes, so no false hits above a true one).
constexpr std::uint64_t ZeroBytes(std::uint64_t v) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((v & kLow7) + kLow7) | v | kLow7);
}

// The positions of the first semicolons of a line, at most kFieldsUsed of
// them; false when the line holds a double quote anywhere. Eight bytes are
// looked at in one step, which matters: this runs once for every line read.
bool FindPlainSeparators(std::string_view line, std::size_t (&separators)[kFieldsUsed], std::size_t& found) {
    const char* const data = line.data();
    const std::size_t size = line.size();
    found = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step where the processor has it.
    const __m128i semicolons = _mm_set1_epi8(';');
    const __m128i quotes = _mm_set1_epi8('"');
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, quotes)) != 0) return false;
        auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, semicolons)));
        while (hits != 0) {
            separators[found++] = i + static_cast<std::size_t>(std::countr_zero(hits));
            if (found == kFieldsUsed) {
                const std::size_t rest = separators[found - 1] + 1;
                return std::memchr(data + rest, '"', size - rest) == nullptr;
            }
            hits &= hits - 1;
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kSemicolons = 0x3B3B3B3B3B3B3B3Bull;
        constexpr std::uint64_t kQuotes = 0x2222222222222222ull;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if (ZeroBytes(word ^ kQuotes) != 0) return false;
            std::uint64_t hits = ZeroBytes(word ^ kSemicolons);
            while (hits != 0) {
                separators[found++] = i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
                if (found == kFieldsUsed) {
                    const std::size_t rest = separators[found - 1] + 1;
                    return std::memchr(data + rest, '"', size - rest) == nullptr;
                }
                hits &= hits - 1;
            }
        }
    }
    for (; i < size; ++i) {
        if (data[i] == '"') return false;
        if (data[i] == ';') {
            separators[found++] = i;
            if (found == kFieldsUsed) return std::memchr(data + i + 1, '"', size - i - 1) == nullptr;
        }
    }
    return true;
}

}  // namespace

std::string UnreadTailNotice(const CLogParser::LoadFingerprint& fp) {
    std::string text;
    text += "Чтение протокола остановлено на нулевом байте (смещение "_w;
    text += std::to_string(fp.stoppedAt);
    text += "), за ним в файле еще "_w;
    text += std::to_string(fp.length - fp.stoppedAt - 1);
    text += " байт, которые не прочитаны\r\n"_w;
    return text;
}

std::string_view AbnormalEndNotice() {
    return "В связи с внештатным завершением программы, при чтении протокола обнаружены ошибки"_w;
}

bool CLogParser::LoadProtocol(const std::string& path, std::string& errorsOut) {
    records.clear();
    errorsOut.clear();
    errorText.clear();
    fingerprint_ = LoadFingerprint{};
    pending_ = LoadFingerprint{};

    // The protocol is parsed piece by piece as it is read, so that the file
    // is never held beside its records; the digest of each piece is taken
    // while it is parsed.
    struct Pieces final : ProtocolPieceSink {
        CLogParser& parser;
        std::uint64_t expectedLength = 0;
        ContentDigester digest;
        LoadFingerprint read;
        bool stopped = false;

        explicit Pieces(CLogParser& p) : parser(p) {}

        bool Take(std::string_view bytes) override {
            try {
                const std::uint64_t start = read.length;
                if (start == 0) {
                    try {
                        // With some to spare: too few would copy them all near the end.
                        const std::size_t expected =
                            EstimateLineCount(bytes, std::max<std::uint64_t>(expectedLength, bytes.size()));
                        parser.ReserveRecords(expected + expected / 8);
                    } catch (const std::bad_alloc&) {
                        // Only a help, as for any text.
                    }
                }
                read.length += bytes.size();
                std::string_view text;
                if (!stopped) {
                    const std::size_t nul = TextLength(bytes);
                    text = bytes.substr(0, nul);
                    if (nul != bytes.size()) {
                        stopped = true;
                        read.stoppedAt = start + nul;
                        read.dataAfterStop = bytes.find_first_not_of('\0', nul) != std::string_view::npos;
                    }
                } else if (!read.dataAfterStop) {
                    read.dataAfterStop = bytes.find_first_not_of('\0') != std::string_view::npos;
                }
                const std::function<void()> add = [this, bytes] { digest.Add(bytes); };
                if (text.empty()) {
                    add();
                    return true;
                }
                return parser.ParseInPieces(text, 0, kMinPieceBytes, &add);
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        void Restart() override {
            parser.records.clear();
            parser.errorText.clear();
            digest = ContentDigester();
            read = LoadFingerprint{};
            stopped = false;
        }
    } pieces(*this);
    FileStamp stamp;
    if (ProtocolStamp(path, stamp)) pieces.expectedLength = stamp.length;

    const bool ok = ReadProtocolInPieces(path, pieces);
    pieceParsers_.clear();
    // The records keep their names; the pool's own shares would only keep
    // names of this file alive until the next load.
    names_.Clear();
    for (SharedName& last : lastNames_) last = SharedName();

    if (ok) {
        fingerprint_ = pieces.read;
        fingerprint_.valid = true;
        fingerprint_.path = path;
        fingerprint_.digest = pieces.digest.Value();
        if (!pieces.stopped) fingerprint_.stoppedAt = fingerprint_.length;
        if (fingerprint_.dataAfterStop) errorText += UnreadTailNotice(fingerprint_);
    } else {
        // A failed read keeps nothing of what it parsed.
        std::vector<ProtoRecord>().swap(records);
        errorText.clear();
    }
    errorsOut.swap(errorText);
    errorText.clear();
    return ok;
}

bool CLogParser::ProcessTextInPieces(std::string_view text, unsigned threads, std::size_t minPieceBytes) {
    const bool ok = ParseInPieces(text, threads, minPieceBytes, nullptr);
    pieceParsers_.clear();
    return ok;
}

void CLogParser::ReserveRecords(std::size_t more) {
    const std::size_t needed = records.size() + more;
    if (needed <= records.capacity()) return;
    // Growing by at least half: a text read in pieces asks once per piece.
    records.reserve(std::max(needed, records.capacity() + records.capacity() / 2));
    AdviseHugePages(records.data(), records.capacity() * sizeof(ProtoRecord));
}

bool CLogParser::ParseInPieces(std::string_view text, unsigned threads, std::size_t minPieceBytes,
                               const std::function<void()>* beside) {
    const std::size_t workers = ResolveThreadCount(threads);
    const std::size_t side = beside != nullptr ? 1 : 0;
    // The pieces after the first are parsed by plain parsers: a derived
    // class, which may watch every line through its own handlers, reads on
    // one thread.
    const bool plain = typeid(*this) == typeid(CLogParser);
    const std::size_t wanted = plain ? std::min(workers > side ? workers - side : 1,
                                                text.size() / std::max<std::size_t>(minPieceBytes, 1))
                                     : 1;
    std::vector<std::size_t> ends;
    std::vector<char> parsed;
    if (wanted > 1) {
        try {
            ends = PieceEnds(text, wanted);
            // Kept from one text to the next of a read in pieces: their
            // records' memory is then faulted in only once.
            if (pieceParsers_.size() < ends.size()) pieceParsers_.resize(ends.size());
            for (std::size_t i = 1; i < ends.size(); ++i) {
                if (!pieceParsers_[i]) pieceParsers_[i] = std::make_unique<CLogParser>();
                pieceParsers_[i]->keepPresenceMarks_ = keepPresenceMarks_;
            }
            parsed.assign(ends.size(), 0);
        } catch (const std::bad_alloc&) {
            ends.clear();  // one thread may still manage
        }
    }
    auto& parts = pieceParsers_;
    if (ends.size() <= 1) {
        if (beside != nullptr) (*beside)();
        return ProcessText(text);
    }

    // The first piece is parsed in place, with room for the records of all.
    const std::size_t count = ends.size();
    const std::size_t startRecords = records.size();
    const std::size_t startErrors = errorText.size();
    const std::size_t expected = EstimateLineCount(text, text.size());
    recordsExpected_ = expected + expected / 16;
    const std::size_t items = count + side;
    PoolFor(items, static_cast<unsigned>(items), [&](std::size_t item) {
        if (item < side) {
            (*beside)();
            return;
        }
        const std::size_t i = item - side;
        const std::size_t begin = i == 0 ? 0 : ends[i - 1];
        CLogParser& part = i == 0 ? *this : *parts[i];
        parsed[i] = part.ProcessText(text.substr(begin, ends[i] - begin)) ? 1 : 0;
    });
    recordsExpected_ = 0;

    bool ok = std::all_of(parsed.begin(), parsed.end(), [](char p) { return p != 0; });
    std::vector<std::size_t> at(count, 0);
    if (ok) {
        try {
            std::size_t total = records.size();
            std::size_t errorBytes = errorText.size();
            for (std::size_t i = 1; i < count; ++i) {
                at[i] = total;
                total += parts[i]->records.size();
                errorBytes += parts[i]->errorText.size();
            }
            errorText.reserve(errorBytes);
            for (std::size_t i = 1; i < count; ++i) errorText += parts[i]->errorText;
            ReserveRecords(total - records.size());
            records.resize(total);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        // As ProcessText leaves it: nothing of this text kept.
        if (startRecords == 0) {
            std::vector<ProtoRecord>().swap(records);
        } else {
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(startRecords), records.end());
        }
        errorText.resize(std::min(startErrors, errorText.size()));
        for (std::size_t i = 1; i < count; ++i) {
            parts[i]->records.clear();
            parts[i]->errorText.clear();
        }
        return false;
    }
    PoolFor(count - 1, threads, [&](std::size_t k) {
        const std::size_t i = k + 1;
        std::vector<ProtoRecord>& from = parts[i]->records;
        std::move(from.begin(), from.end(), records.begin() + static_cast<std::ptrdiff_t>(at[i]));
        from.clear();
        parts[i]->errorText.clear();
    });
    return true;
}

void CLogParser::OnTextBegin(std::string_view text) {
    textStartRecords_ = records.size();
    textStartErrors_ = errorText.size();
    try {
        ReserveRecords(std::max(EstimateLineCount(text, text.size()), recordsExpected_));
    } catch (const std::bad_alloc&) {
        // The estimate is only a help; growing one record at a time may still fit.
    }
}

void CLogParser::OnTextAbandoned() {
    if (textStartRecords_ == 0) {
        std::vector<ProtoRecord>().swap(records);
    } else {
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(textStartRecords_), records.end());
    }
    errorText.resize(std::min(textStartErrors_, errorText.size()));
}

void CLogParser::OnLine(std::string_view line) {
    // The line is cut into views of itself and parsed without copying its
    // fields. A line that does not split cleanly, and every line that fails,
    // takes the general way, so that the records and the error text come out
    // exactly as the general way makes them.
    const LineMarks* marks = MarksOfLineInHand(line);
    if (marks != nullptr ? SplitMarkedIntoViews(line, *marks) : SplitIntoViews(line)) {
        // Checked like any line; the names come from the read's pool, so a
        // record costs a count per name, and a dropped mark not even that.
        std::string message;
        ProtoFieldValues values;
        if (ParseFieldValues(fieldViews_, values, message, converter_)) {
            if (!keepPresenceMarks_ && values.status == Presence) return;
            AppendRecord(values);
            return;
        }
    }
    TakeLineTheGeneralWay(line);
}

// What CFileCSVReader::OnLine and OnFields make of the line: its split error,
// then its record or its message with all its fields quoted again. Only the
// fields that ParseFields looks at are kept as strings, and the message takes
// the others straight from the line: a line of a million empty fields would
// otherwise cost a string object per field, some thirty times its own size.
void CLogParser::TakeLineTheGeneralWay(std::string_view line) {
    const auto eachField = [line](auto&& take) {
        std::string_view rest = line;
        bool split = true;
        while (!rest.empty()) {
            std::string_view field;
            bool quoted = false;
            if (!CutCsvField(rest, field, quoted)) split = false;
            take(quoted ? UnquoteCsvField(field) : std::string(field));
        }
        return split;
    };
    std::vector<std::string> fields;
    const bool split = eachField([&fields](std::string value) {
        if (fields.size() < kFieldsUsed) fields.push_back(std::move(value));
    });
    if (!split) {
        errorText += "неверный формат строки ["_w;
        errorText += line;
        errorText += "]\r\n";
    }
    if (KeepOrStartError(fields)) return;
    (void)eachField([this](const std::string& value) {
        AppendQuotedCsvField(errorText, value);
        errorText += ';';
    });
    errorText += "]\r\n";
}

bool CLogParser::KeepOrStartError(const std::vector<std::string>& fields) {
    ProtoRecord record;
    std::string message;
    if (record.ParseFields(fields, message, converter_)) {
        KeepParsedRecord(std::move(record));
        return true;
    }
    errorText += message;
    errorText += " [";
    return false;
}

void CLogParser::KeepParsedRecord(ProtoRecord record) {
    if (!keepPresenceMarks_ && record.status == Presence) return;
    record.user = names_.Intern(record.user);
    record.project = names_.Intern(record.project);
    record.task = names_.Intern(record.task);
    records.push_back(std::move(record));
}

// A field nearly always holds what it held on the line before (the user
// always): that name is taken without a look into the pool.
SharedName CLogParser::NameOf(std::size_t field, std::string_view text) {
    SharedName& last = lastNames_[field];
    if (text.size() != last.size() || !BytesEqual(text.data(), last.data(), text.size()))
        last = names_.Intern(text);
    return last;
}

void CLogParser::AppendRecord(const ProtoFieldValues& values) {
    // Built aside and moved in: emplace_back() would clear the whole record
    // before constructing it.
    ProtoRecord record;
    record.time = values.time;
    record.user = NameOf(0, values.user);
    record.project = NameOf(1, values.project);
    record.task = NameOf(2, values.task);
    record.status = values.status;
    record.projectType = values.projectType;
    records.push_back(std::move(record));
}

// The fields SplitCsvLine would make of the line, the first six of them, as
// views; false when the line ends inside an open quote.
bool CLogParser::SplitIntoViews(std::string_view line) {
    std::size_t separators[kFieldsUsed];
    std::size_t found = 0;
    if (!FindPlainSeparators(line, separators, found)) return SplitQuotedIntoViews(line);
    // Without a double quote every semicolon separates. What follows the
    // last semicolon is one more field unless it is nothing at all; after the
    // sixth field nothing more is looked at.
    const char* const data = line.data();
    const std::size_t last = found == 0 ? 0 : separators[found - 1] + 1;
    const std::size_t count = found + (found < kFieldsUsed && last < line.size() ? 1 : 0);
    // The views are written in place: nearly every line has as many fields
    // as the one before, so the resize does nothing.
    fieldViews_.resize(count);
    std::size_t begin = 0;
    for (std::size_t i = 0; i < found; ++i) {
        fieldViews_[i] = TrimmedRange(data, begin, separators[i]);
        begin = separators[i] + 1;
    }
    if (count > found) fieldViews_[found] = TrimmedRange(data, begin, line.size());
    return true;
}

bool CLogParser::SplitQuotedIntoViews(std::string_view line) {
    fieldViews_.clear();
    std::string_view rest = line;
    std::size_t count = 0;
    while (!rest.empty()) {
        // Fields after the sixth are not kept, but an open quote among them
        // still makes the line a bad one.
        if (count >= kFieldsUsed && std::memchr(rest.data(), '"', rest.size()) == nullptr) return true;
        std::string_view field;
        bool quoted = false;
        if (!CutCsvField(rest, field, quoted)) return false;
        if (quoted && count < kFieldsUsed) KeepQuotedField(count, field);
        if (count < kFieldsUsed) fieldViews_.push_back(field);
        ++count;
    }
    return true;
}

// A closed quote leaves at least the two quotes after trimming.
void CLogParser::KeepQuotedField(std::size_t index, std::string_view& field) {
    field = QuotedFieldValue(field, unquotedFields_[index]);
}

// What SplitIntoViews makes of the line, read off the positions of its
// separators and quotes instead of its bytes.
bool CLogParser::SplitMarkedIntoViews(std::string_view line, const LineMarks& marks) {
    switch (CutMarkedFields(line, marks, markedFields_)) {
        case FieldCut::Cut:
            fieldViews_.assign(markedFields_.at, markedFields_.at + markedFields_.count);
            return true;
        case FieldCut::OpenQuote:
            return false;
        case FieldCut::Unmarked:
            break;
    }
    return SplitIntoViews(line);
}

void CLogParser::OnFields(const std::vector<std::string>& fields, const std::string& splitError) {
    if (!splitError.empty()) {
        errorText += splitError;
        errorText += "\r\n";
    }
    if (KeepOrStartError(fields)) return;
    errorText += JoinFields(fields);
    errorText += "]\r\n";
}

void CLogParser::SortByTime() { SortTimeline(records); }

void CLogParser::Normalize(bool keepLastMark) { NormalizeTimeline(records, keepLastMark); }

void CLogParser::GetRecordsWithoutMarks(std::vector<ProtoRecord>& out) {
    SortByTime();
    out.clear();
    for (const auto& r : records) {
        if (r.status != Presence) out.push_back(r);
    }
}

void CLogParser::SetRecords(const std::vector<ProtoRecord>& newRecords) {
    if (&newRecords != &records) records = newRecords;
    SortByTime();
}

std::int64_t CLogParser::GetActivityDuration(std::size_t index) const {
    return ActivityDuration(records, index);
}

TimeValue CLogParser::GetWorkStartToday() const {
    // The real local midnight: on the days daylight saving changes, today is
    // 23 or 25 hours long and "now minus the clock reading" misses it by an hour.
    return WorkStartToday(records, StartOfLocalDay(Now()));
}

}  // namespace kavus
