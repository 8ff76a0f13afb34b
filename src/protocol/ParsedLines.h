#pragma once

// The lines of a protocol text read where they lie, for a reader that keeps
// no record per line: a line that cuts and checks out at the scan's marks is
// handed over as its values at once, every other line goes through a
// CLogParser, so that its records and error text are exactly the parser's.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/LineScan.h"
#include "protocol/LogParser.h"
#include "protocol/ProtoRecord.h"

namespace kavus {

class ParsedLineReader {
public:
    // Reads every line of text, which stays in place until the next Read:
    // onValues(const ProtoFieldValues&, std::uint64_t namesRun) for a line
    // that parsed, whose names (user, project, task) are those of every
    // line before it of the same namesRun; onRecord(const ProtoRecord&) for
    // each record the general way made; onErrors(std::string_view) for its
    // error text. The views in the values last until the next line.
    template <class OnValues, class OnRecord, class OnErrors>
    void Read(std::string_view text, OnValues&& onValues, OnRecord&& onRecord, OnErrors&& onErrors) {
        // What the cutter remembers of the line before lies in the bytes of
        // the text before, which may be gone.
        cutter_.Forget();
        stamps_.Forget();
        ++namesRun_;
        LineScanner scanner(text);
        std::string_view line;
        LineMarks marks;
        while (true) {
            // Most lines are presence marks of the activity on the line
            // before, taken without the scan's look at them.
            if (valuesRun_ == namesRun_) {
                const std::size_t at = scanner.Position();
                const std::size_t length = cutter_.TakeRepeat(text, at);
                if (length != 0 && ParseHeadValuesQuick(cutter_.fields().at[0], cutter_.fields().at[1],
                                                        values_, message_, stamps_)) {
                    scanner.SkipTo(at + length);
                    onValues(static_cast<const ProtoFieldValues&>(values_), namesRun_);
                    continue;
                }
            }
            if (!scanner.Next(line, marks)) break;
            const FieldCut cut = cutter_.Cut(line, marks);
            // Only a line that repeats what follows the stamp on the line
            // before repeats its names.
            if (!cutter_.Repeated()) ++namesRun_;
            const LineFields& fields = cutter_.fields();
            if (cut == FieldCut::Cut && Parse(fields)) {
                onValues(static_cast<const ProtoFieldValues&>(values_), namesRun_);
                continue;
            }
            general_.ParseLine(line);
            for (const ProtoRecord& r : general_.records) onRecord(r);
            general_.records.clear();
            if (!general_.errorText.empty()) onErrors(std::string_view(general_.errorText));
            general_.errorText.clear();
        }
    }

    // After memory ran out inside a Read: nothing half-made is kept.
    void Reset() {
        general_.records.clear();
        general_.errorText.clear();
        cutter_.Forget();
        stamps_.Forget();
        ++namesRun_;
    }

private:
    // A line whose fields after the stamp are those of the line that last
    // parsed in this run has only its status and stamp to check.
    bool Parse(const LineFields& fields) {
        if (cutter_.Repeated() && valuesRun_ == namesRun_)
            return ParseHeadValuesQuick(fields.at[0], fields.at[1], values_, message_, stamps_);
        if (!ParseFieldValues(std::span<const std::string_view>(fields.at, fields.count), values_, message_,
                              stamps_))
            return false;
        valuesRun_ = namesRun_;
        return true;
    }

    CLogParser general_;
    StampDay stamps_;
    MarkedFieldCutter cutter_;
    ProtoFieldValues values_;
    std::string message_;
    std::uint64_t namesRun_ = 0;
    // The run whose fields after the stamp values_ holds.
    std::uint64_t valuesRun_ = 0;
};

}  // namespace kavus
