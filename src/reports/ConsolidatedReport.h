#pragma once

// The consolidated report: time summed over a period, filtered by project,
// task and user and split by any of date, user, project and task.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reports/IntervalStore.h"
#include "reports/ReportRun.h"

namespace kavus {

// Appends the grouped names of a row to key, each followed by a line feed, in
// the order user, project, project type text, task; nothing when nothing is
// grouped. Rows are ordered by these keys.
void AppendGroupKey(std::string& key, bool byUser, bool byProject, bool byTask, std::string_view user,
                    std::string_view project, std::string_view typeText, std::string_view task);

// The report's header lines after the common ones: one line per filter set,
// an empty line and the column headings.
std::string FormatConsolidatedHeaderLines(const ConsolidatedParams& params);

// The rows of one group while its intervals are added one by one, in order.
// What every group of one report shares: the order of all names and their
// texts as the report's fields, each quoted once.
struct ConsolidatedNames {
    explicit ConsolidatedNames(const NameTable& names);

    // When no name holds a byte at or below the line feed, comparing the keys
    // is comparing the names one by one, so the byte order of all names
    // (ranks) gives the order of the rows without building their keys.
    bool ranked = false;
    std::vector<std::uint32_t> nameRank;
    std::array<std::uint32_t, 6> typeRank{};
    std::array<std::string, 6> typeText;  // by TypeClass
    std::vector<std::string> quotedName;
    std::array<std::string, 6> quotedType;
};

class ConsolidatedGroup {
public:
    ConsolidatedGroup(const IntervalStore& store, bool byUser, bool byProject, bool byTask,
                      std::string& warningText, std::int64_t limit);
    // The same with the names of the store's table prepared once.
    ConsolidatedGroup(const IntervalStore& store, std::shared_ptr<const ConsolidatedNames> names, bool byUser,
                      bool byProject, bool byTask, std::string& warningText, std::int64_t limit);

    void Add(const CompactInterval& interval);
    bool empty() const { return rows_.empty(); }
    // Adds the rows of a group of the intervals that follow this group's
    // (its warnings stay with it) and empties it.
    void Absorb(ConsolidatedGroup& later);

    // Writes the rows sorted by their group keys, each behind prefix and ";"
    // unless prefix is empty, then starts a new group. Returns the sum of the
    // rows' rounded minutes; written is false when the write failed. An empty
    // group writes nothing and gives 0.
    std::int64_t Write(ReportFile& file, const std::string& prefix, bool& written);
    // The same rows appended to text instead of written; returns their minutes.
    std::int64_t Lay(const std::string& prefix, std::string& text);

    // Hands every row, in the order of the group keys, to emit(first
    // interval, seconds), then starts a new group.
    template <class Emit>
    void Drain(Emit&& emit) {
        for (const std::size_t index : OrderByKey()) emit(*rows_[index].first, rows_[index].duration);
        Clear();
    }

private:
    struct Row {
        const CompactInterval* first;
        std::int64_t duration;
        // The numbers of the grouped names (0 where not grouped): user and
        // project, kind of project type and task.
        std::uint64_t keyA;
        std::uint64_t keyB;
    };

    // Adds to the row of the key, making it when new.
    void Insert(std::uint64_t keyA, std::uint64_t keyB, const CompactInterval* first, std::int64_t duration);
    void Grow();
    void Clear();
    // The rows in the order of their group keys; for a merged row, the
    // first one carries the sum.
    std::vector<std::size_t> OrderByKey();

    const IntervalStore& store_;
    bool byUser_;
    bool byProject_;
    bool byTask_;
    std::string& warningText_;
    std::int64_t limit_;
    std::vector<Row> rows_;  // in order of creation
    // Open addressing over the rows by key: row number + 1, 0 when free; at
    // most half the slots are taken.
    std::vector<std::uint32_t> slots_;
    std::shared_ptr<const ConsolidatedNames> names_;
};

// Selection, groups, totals line and warnings. False when a write failed.
// The groups are counted and laid out on up to `threads` threads (0: the
// default), and written in order.
bool WriteConsolidatedBody(ReportFile& file, const IntervalStore& store, TimeValue from, TimeValue to,
                           const ConsolidatedParams& params, std::int64_t limit, Prompts& prompts,
                           unsigned threads = 1);

// The rows of the report in the order its files hold them, without its
// warnings: visit(day, the interval that named the row, its seconds), where
// day is the row's date when split by date.
// The rows are counted on up to `threads` threads (0: the default) and
// visited in order on the calling thread.
using ConsolidatedRowVisitor =
    std::function<void(TimeValue day, const CompactInterval& first, std::int64_t seconds)>;
void ForEachConsolidatedRow(const IntervalStore& store, TimeValue from, TimeValue to,
                            const ConsolidatedParams& params, const ConsolidatedRowVisitor& visit,
                            unsigned threads = 0);

// The same selection, groups and totals as a workbook under the CSV header.
// False when the workbook could not be made or written. The groups are
// counted on up to `threads` threads (0: the default); the workbook is
// written on the calling thread.
bool WriteConsolidatedWorkbook(ReportFile& file, std::string_view header, const IntervalStore& store,
                               TimeValue from, TimeValue to, const ConsolidatedParams& params,
                               std::int64_t limit, Prompts& prompts, std::uint32_t sheetRows,
                               unsigned threads = 1);

}  // namespace kavus
