#pragma once

// What a panel row keeps of its protocol from one refresh to the next, so
// that a refresh reads nothing when the protocol did not change and only the
// appended bytes when it merely grew, and holds a bounded amount whatever the
// protocol's length.
//
// The row is derived from the records of the loaded part of the protocol:
// the last windows of TailStep, 2 x TailStep, ... bytes, up to the first
// window that holds a record from before today (each window's text beginning
// after its first CR LF), or the whole file. Which window that is follows
// from the position of the last line whose record is from before today,
// call it L, and from the file's length alone: the text of a window holds L's
// record exactly when the window begins at or before the CR LF in front of
// L. So the watch keeps the summed-up records from L to the end, the lines of
// the window's width in front of L (where the loaded part may begin), and
// works out the part for any length the file grows to. Appended records of
// today leave L where it is; anything else (a rewrite, a truncation, a record
// from before today, a new day) reads the tail again from scratch.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "panel/RowFold.h"
#include "platform/FileAccess.h"
#include "protocol/ProtoRecord.h"

namespace kavus {

class CLogParser;
class ProtocolPartReader;

class TailWatch {
public:
    // The summed-up records of the protocol's loaded part at the clock's
    // today, read as little as the watch allows; null when the protocol
    // cannot be read. Valid until the next call. `listed`, when given, is
    // the protocol's stamp taken just before (by the folder's listing),
    // which spares taking it again.
    [[nodiscard]] const RowFold* Load(const std::string& path, const RowClock& clock,
                                      const FileStamp* listed = nullptr);
    // The part of the last load when `seen`, the protocol's stamp taken just
    // now, says that nothing changed since; null when the protocol must be
    // loaded.
    [[nodiscard]] const RowFold* IfUnchanged(const FileStamp& seen, const RowClock& clock);
    // The next load reads the tail from scratch.
    void Forget() {
        valid_ = false;
        plainValid_ = false;
    }

    // What the last load read of the protocol (for the benchmarks and tests),
    // and how.
    enum class How { Nothing, Appended, Tail, Fallback };
    std::uint64_t BytesRead() const { return bytesRead_; }
    // Which part the last call gave: the same number as long as it is the
    // same part, a number no other part of any watch had otherwise (never 0).
    std::uint64_t PartId() const { return partId_; }
    How LastHow() const { return how_; }

private:
    // A line in front of L that holds a record, the names numbered in names_.
    struct Line {
        std::uint64_t start = 0;
        TimeValue time = 0;
        std::int32_t status = 0;
        std::uint32_t user = 0, project = 0, task = 0;
    };

    enum class Step { Done, Failed, Fallback, Rescan };

    const RowFold* PlainIfUnchanged(const FileStamp& seen, const RowClock& clock);
    Step Scan(const std::string& path, const RowClock& clock);
    Step Extend(const std::string& path, const FileStamp& stamp);
    bool WorkOutPart(RowFold& part) const;
    Step ReadFront(const ProtocolPartReader& reader, CLogParser& parser, std::uint64_t from,
                   std::uint64_t to);
    void AddFrontLine(std::uint64_t start, const ProtoRecord& record);
    std::uint32_t NameId(const std::string& name, int field);
    void SetDigest(std::string_view bytes, std::uint64_t bytesStart);

    bool valid_ = false;
    FileStamp stamp_;  // of the protocol as read; length = the bytes taken
    TimeValue todayStart_ = 0;
    std::uint64_t resumeAt_ = 0;    // start of the unterminated last line, or the length
    std::uint64_t digestFrom_ = 0;  // the digest covers [digestFrom_, resumeAt_)
    std::uint64_t digest_ = 0;
    bool haveOld_ = false;
    std::uint64_t lastOld_ = 0;    // L
    std::vector<Line> front_;      // lines in front of L, in file order
    std::uint64_t frontFrom_ = 0;  // front_ holds the lines after the first CR LF from here
    std::vector<std::string> names_;
    std::uint32_t recent_[3] = {0, 0, 0};  // the last name of each field
    RowFold fromLastOld_;                  // records from L (or all) up to resumeAt_
    RowFold unfinished_;                   // the record of the unterminated last line
    RowFold part_;                         // the loaded part at the length in stamp_
    RowFold plain_;                        // the part as the plain tail load read it
    // Whether plain_ is the part of the protocol of plainStamp_ at
    // plainToday_, read while no rollback copy lay in the folder.
    bool plainValid_ = false;
    FileStamp plainStamp_;
    TimeValue plainToday_ = 0;

    std::uint64_t bytesRead_ = 0;
    How how_ = How::Nothing;
    std::uint64_t partId_ = 0;
};

// A row's watch, kept apart from the row: sorting the rows moves a pointer
// instead of all that the watch holds. A copy of a row copies its watch.
class TailWatchSlot {
public:
    TailWatchSlot() = default;
    TailWatchSlot(const TailWatchSlot& other) : watch_(Copy(other)) {}
    TailWatchSlot& operator=(const TailWatchSlot& other) {
        if (this != &other) watch_ = Copy(other);
        return *this;
    }
    TailWatchSlot(TailWatchSlot&&) noexcept = default;
    TailWatchSlot& operator=(TailWatchSlot&&) noexcept = default;

    TailWatch* operator->() {
        if (!watch_) watch_ = std::make_unique<TailWatch>();
        return watch_.get();
    }
    const TailWatch* operator->() const {
        static const TailWatch none;
        return watch_ ? watch_.get() : &none;
    }

private:
    static std::unique_ptr<TailWatch> Copy(const TailWatchSlot& other) {
        return other.watch_ ? std::make_unique<TailWatch>(*other.watch_) : nullptr;
    }
    std::unique_ptr<TailWatch> watch_;
};

}  // namespace kavus
