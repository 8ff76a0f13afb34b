#include "platform/Clock.h"

#include <ctime>

namespace kavus {

namespace {

class SystemClock final : public Clock {
public:
    TimeValue Now() const override { return static_cast<TimeValue>(std::time(nullptr)); }
};

const SystemClock kSystemClock;
const Clock* g_clock = &kSystemClock;

}  // namespace

TimeValue Now() { return g_clock->Now(); }

ScopedClock::ScopedClock(const Clock& clock) : previous_(g_clock) { g_clock = &clock; }
ScopedClock::~ScopedClock() { g_clock = previous_; }

}  // namespace kavus
