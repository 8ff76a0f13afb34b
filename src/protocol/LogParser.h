#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LocalTime.h"
#include "protocol/FileReaders.h"
#include "protocol/ProtoRecord.h"
#include "protocol/SharedName.h"

namespace kavus {

// One protocol file turned into records and an error text; also the timeline
// operations and the writer of an edited protocol.
class CLogParser : public CFileCSVReader {
public:
    std::vector<ProtoRecord> records;
    std::string errorText;

    // Reads the whole file from nothing; errorsOut receives the error text.
    // A long protocol is parsed on several threads (ProcessTextInPieces).
    bool LoadProtocol(const std::string& path, std::string& errorsOut);

    // ProcessText, for a long text on up to `threads` threads (0: the
    // default): the text is cut at line ends into pieces of at least
    // minPieceBytes, which are parsed side by side and joined in order, so
    // that records and error text come out as ProcessText makes them.
    static constexpr std::size_t kMinPieceBytes = std::size_t{512} << 10;
    bool ProcessTextInPieces(std::string_view text, unsigned threads = 0,
                             std::size_t minPieceBytes = kMinPieceBytes);

    // With false, presence marks are read and checked like every line (the
    // same error text) but kept as no record: for a caller that normalises
    // without keeping the last mark, which drops them all anyway; that
    // reading then needs a fraction of the memory.
    void KeepPresenceMarks(bool keep) { keepPresenceMarks_ = keep; }

    // One trimmed, non-empty line handled as a read handles it: a record or
    // error text appended.
    void ParseLine(std::string_view line) { OnLine(line); }
    // The first six fields of a line as a read splits them, as views valid
    // until the next call; nullptr when the line must take the general way.
    // A line that a ProcessText is handing over is cut at the marks its scan found.
    const std::vector<std::string_view>* SplitLine(std::string_view line) {
        const LineMarks* marks = MarksOfLineInHand(line);
        return (marks != nullptr ? SplitMarkedIntoViews(line, *marks) : SplitIntoViews(line)) ? &fieldViews_
                                                                                              : nullptr;
    }

    // Timeline.
    void SortByTime();
    void Normalize(bool keepLastMark);
    void GetRecordsWithoutMarks(std::vector<ProtoRecord>& out);
    void SetRecords(const std::vector<ProtoRecord>& newRecords);
    std::int64_t GetActivityDuration(std::size_t index) const;
    TimeValue GetWorkStartToday() const;

    // Replaces the file's content by the records, one line each. errorText is
    // emptied first and receives the reason when the save fails.
    bool SaveProtocol(const std::string& path, std::string& saveErrorText);

    // What the last LoadProtocol read: its length and digest, so that a save
    // can tell whether the file changed since then.
    struct LoadFingerprint {
        bool valid = false;
        std::string path;
        std::uint64_t length = 0;
        std::uint64_t digest = 0;
        // Reading stops at the first NUL byte. When bytes other than NUL
        // follow it, they were neither read nor can a save keep them:
        // stoppedAt is that NUL's offset (else length).
        std::uint64_t stoppedAt = 0;
        bool dataAfterStop = false;
    };
    const LoadFingerprint& GetLoadFingerprint() const { return fingerprint_; }

protected:
    void OnLine(std::string_view line) override;
    void OnFields(const std::vector<std::string>& fields, const std::string& splitError) override;
    void OnTextBegin(std::string_view text) override;
    void OnTextAbandoned() override;

private:
    LocalTimeConverter converter_;
    LoadFingerprint fingerprint_;
    bool keepPresenceMarks_ = true;
    // What the load in progress read, valid only once the read succeeded.
    LoadFingerprint pending_;
    // Where the text in progress began, to take back what it added.
    std::size_t textStartRecords_ = 0;
    // Records to make room for at the start of a text, beside the text's own
    // estimate: the first piece of a text cut in pieces is parsed in place,
    // and the others join it there.
    std::size_t recordsExpected_ = 0;
    std::size_t textStartErrors_ = 0;
    // Field views of the line in progress, reused from line to line, and the
    // values of its quoted fields that held doubled quotes.
    std::vector<std::string_view> fieldViews_;
    std::string unquotedFields_[6];
    // The parsers of the pieces after the first, while a text is parsed in pieces.
    std::vector<std::unique_ptr<CLogParser>> pieceParsers_;
    // The distinct names of what this parser read.
    SharedNamePool names_;
    LineFields markedFields_;
    SharedName lastNames_[3];  // user, project, task of the last record

    // ProcessTextInPieces; while the pieces are parsed, beside() runs on one
    // more thread when given.
    bool ParseInPieces(std::string_view text, unsigned threads, std::size_t minPieceBytes,
                       const std::function<void()>* beside);
    // Room for this many more records, without a copy of them per piece of a
    // text read in pieces.
    void ReserveRecords(std::size_t more);
    bool SplitIntoViews(std::string_view line);
    bool SplitQuotedIntoViews(std::string_view line);
    bool SplitMarkedIntoViews(std::string_view line, const LineMarks& marks);
    void KeepQuotedField(std::size_t index, std::string_view& field);
    void AppendRecord(const ProtoFieldValues& values);
    void TakeLineTheGeneralWay(std::string_view line);
    void KeepParsedRecord(ProtoRecord record);
    // Keeps the record of a line's fields, or starts its error line with the
    // check's message; the caller adds the fields and the end of that line.
    bool KeepOrStartError(const std::vector<std::string>& fields);
    SharedName NameOf(std::size_t field, std::string_view text);
};

// The notice that precedes the error text of a protocol with bad lines.
std::string_view AbnormalEndNotice();
// One line (CR LF ended) saying where the read of a protocol stopped and how
// many bytes after that point it left unread.
std::string UnreadTailNotice(const CLogParser::LoadFingerprint& fp);

}  // namespace kavus
