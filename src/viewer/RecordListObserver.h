#pragma once

#include <cstddef>

namespace kavus {

// Told about every change of a record list around the change itself, so that
// a view over the same list (an item model) can bracket it the way views
// expect: the "before" call comes while the list still has its old shape.
class RecordListObserver {
public:
    virtual ~RecordListObserver() = default;
    virtual void BeforeInsert(std::size_t index) = 0;
    virtual void AfterInsert() = 0;
    // Rows first .. first + count - 1.
    virtual void BeforeRemove(std::size_t first, std::size_t count) = 0;
    virtual void AfterRemove() = 0;
};

}  // namespace kavus
