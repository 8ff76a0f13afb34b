#pragma once

#include "platform/LocalTime.h"

namespace kavus {

// The one source of "now" of the whole program, so that tests fix the
// current time instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimeValue Now() const = 0;
};

// The current time through the installed clock (the system clock by default).
TimeValue Now();

// Installs a clock for the life of the object; the previous one comes back
// when it ends. For tests and for `--now` of the command-line tool.
class ScopedClock {
public:
    explicit ScopedClock(const Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    const Clock* previous_;
};

// A clock that stands still until told to move.
class FixedClock final : public Clock {
public:
    explicit FixedClock(TimeValue now) : now_(now) {}
    TimeValue Now() const override { return now_; }
    void Set(TimeValue now) { now_ = now; }
    void Advance(TimeValue seconds) { now_ += seconds; }

private:
    TimeValue now_;
};

}  // namespace kavus
