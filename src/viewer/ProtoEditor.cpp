#include "viewer/ProtoEditor.h"

#include <algorithm>
#include <functional>

#include "platform/Text1251.h"

namespace kavus {

std::size_t FindInsertionIndex(const std::vector<ProtoRecord>& records, TimeValue time) {
    if (records.empty()) return 0;
    if (records.front().time >= time) return 0;
    if (records.back().time < time) return records.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].time > time) return i;
    }
    // The last record has exactly this time: the new one goes after it.
    return records.size();
}

long ParseEditNumber(const std::string& text) {
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return 0;
    const auto last = text.find_last_not_of(kBlanks);
    return AtolValue(std::string_view(text).substr(first, last - first + 1));
}

void ProtoEditor::AddRecord(const ProtoRecord& record) { records_.push_back(record); }

ProtoRecord ProtoEditor::GetRecord(std::size_t index) const {
    if (index >= records_.size()) return ProtoRecord{};
    return records_[index];
}

void ProtoEditor::Insert(std::size_t index, const ProtoRecord& record) {
    index = std::min(index, records_.size());
    if (observer_) observer_->BeforeInsert(index);
    records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(index), record);
    if (observer_) observer_->AfterInsert();
}

ProtoRecord ProtoEditor::TakeRecord(std::size_t index) {
    if (index >= records_.size()) return ProtoRecord{};
    // A copy, not a move: the view may still read the row while it is told
    // that the row goes.
    ProtoRecord taken = records_[index];
    if (observer_) observer_->BeforeRemove(index, 1);
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index));
    if (observer_) observer_->AfterRemove();
    return taken;
}

void ProtoEditor::PutBack(std::size_t index, const ProtoRecord& record) { Insert(index, record); }

bool ProtoEditor::PrepareTimeChange(const ProtoRecord& oldRecord, TimeValue pickerValue,
                                    const std::string& hourText, const std::string& minuteText, TimeValue now,
                                    TimeChange& change, std::string& message) const {
    const long hour = ParseEditNumber(hourText);
    const long minute = ParseEditNumber(minuteText);
    if (hour < 0 || hour > 23) {
        message = "Час не может быть меньше 0 и больше 23"_w;
        return false;
    }
    if (minute < 0 || minute > 59) {
        message = "Минута не может быть меньше 0 и больше 60"_w;
        return false;
    }

    // The picker's value still carries the time of day it was last set to.
    // Only its date counts, and the typed time is taken as local clock time of
    // that date directly: shifting the picker's value by the difference of the
    // clock readings would be an hour off on the days the clocks change.
    LocalFields picked;
    TimeValue newTime = 0;
    bool converted = ToLocalFields(pickerValue, picked);
    if (converted) {
        picked.hour = static_cast<int>(hour);
        picked.minute = static_cast<int>(minute);
        picked.second = 0;
        converted = FromLocalFields(picked, newTime);
    }
    if (!converted) {
        // Only a date at the very ends of the calendar gets here; the window's
        // picker does not offer them.
        message = pickerValue > now ? std::string("Время начала больше текущего"_w)
                                    : std::string("Недопустимая дата начала"_w);
        return false;
    }
    if (newTime > now) {
        message = "Время начала больше текущего"_w;
        return false;
    }

    // Only an activity has a project and a task; a moved record of any other
    // status keeps its status alone. The record becomes the edited user's.
    ProtoRecord moved;
    moved.time = newTime;
    moved.status = oldRecord.status;
    if (oldRecord.status == Activity) {
        moved.SetProject(oldRecord.GetProject(), oldRecord.projectType);
        moved.task = oldRecord.task;
    }
    moved.user = userName_;

    change.index = FindInsertionIndex(records_, newTime);
    change.record = std::move(moved);
    message.clear();
    return true;
}

long ProtoEditor::ApplyTimeChange(const ProtoRecord& oldRecord, TimeValue pickerValue,
                                  const std::string& hourText, const std::string& minuteText, TimeValue now,
                                  std::string& message) {
    TimeChange change;
    if (!PrepareTimeChange(oldRecord, pickerValue, hourText, minuteText, now, change, message)) return -1;
    Insert(change.index, change.record);
    modified_ = true;
    return static_cast<long>(change.index);
}

void ProtoEditor::DeleteRecords(std::vector<std::size_t> indices) {
    std::sort(indices.begin(), indices.end(), std::greater<>());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    std::size_t pos = 0;
    while (pos < indices.size() && indices[pos] >= records_.size()) ++pos;
    if (pos == indices.size()) return;
    // Removing a run of neighbouring rows in one step leaves the same list as
    // removing them one by one from the highest down, without moving the tail
    // of a long protocol once per row.
    while (pos < indices.size()) {
        const std::size_t top = indices[pos];
        std::size_t first = top;
        ++pos;
        while (pos < indices.size() && indices[pos] + 1 == first) {
            first = indices[pos];
            ++pos;
        }
        const std::size_t count = top - first + 1;
        if (observer_) observer_->BeforeRemove(first, count);
        const auto begin = records_.begin() + static_cast<std::ptrdiff_t>(first);
        records_.erase(begin, begin + static_cast<std::ptrdiff_t>(count));
        if (observer_) observer_->AfterRemove();
    }
    modified_ = true;
}

}  // namespace kavus
