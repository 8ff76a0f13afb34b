#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/LocalTime.h"
#include "protocol/ProtoRecord.h"
#include "viewer/RecordListObserver.h"

namespace kavus {

// Where a record with the given time goes in a list kept in time order: before
// the first record when it is not later than the first one, otherwise after
// every record that is not later than it.
std::size_t FindInsertionIndex(const std::vector<ProtoRecord>& records, TimeValue time);

// A checked change of a record's start time: the record that replaces the
// old one and the place it goes to.
struct TimeChange {
    ProtoRecord record;     // the record to insert
    std::size_t index = 0;  // where it goes
};

// The logic of the protocol editor: one user's records in time order, moved
// to another start time or deleted. It never touches a file.
class ProtoEditor {
public:
    explicit ProtoEditor(std::string userName) : userName_(std::move(userName)) {}

    const std::string& GetUserName() const { return userName_; }

    // Only before the window runs; the viewer hands the records in time order.
    void AddRecord(const ProtoRecord& record);

    std::size_t GetRecordCount() const { return records_.size(); }
    // A copy of record i; a default record for an index beyond the list.
    ProtoRecord GetRecord(std::size_t index) const;
    const std::vector<ProtoRecord>& GetRecords() const { return records_; }

    bool IsModified() const { return modified_; }

    // The list view over the records; nullptr for none.
    void SetObserver(RecordListObserver* observer) { observer_ = observer; }

    // Takes record i out of the list and returns it (a default record and no
    // change for an index beyond the list).
    ProtoRecord TakeRecord(std::size_t index);
    // Puts a record back where it was taken from; does not count as a change.
    void PutBack(std::size_t index, const ProtoRecord& record);

    // Checks the typed hour and minute for oldRecord, which has already been
    // taken out of the list, and works out the new record and its place. The
    // new start is hour:minute:00 on the local date of pickerValue; it must not
    // lie after now. Changes nothing. On failure message holds the text to show.
    bool PrepareTimeChange(const ProtoRecord& oldRecord, TimeValue pickerValue, const std::string& hourText,
                           const std::string& minuteText, TimeValue now, TimeChange& change,
                           std::string& message) const;

    // PrepareTimeChange and, when it succeeds, the insertion of the new record;
    // the index of the new record, or -1 with message set.
    long ApplyTimeChange(const ProtoRecord& oldRecord, TimeValue pickerValue, const std::string& hourText,
                         const std::string& minuteText, TimeValue now, std::string& message);

    // Removes the records at the given indices (any order, duplicates and
    // indices beyond the list ignored) from the highest down, so that the
    // lower indices stay valid; neighbouring indices go in one step.
    void DeleteRecords(std::vector<std::size_t> indices);

private:
    void Insert(std::size_t index, const ProtoRecord& record);

    std::string userName_;
    std::vector<ProtoRecord> records_;
    bool modified_ = false;
    RecordListObserver* observer_ = nullptr;
};

// Hour and minute as the editor reads them from its edit fields: white space
// stripped at both ends, then atol.
long ParseEditNumber(const std::string& text);

}  // namespace kavus
