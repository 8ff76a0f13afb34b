#pragma once

// The instant of a local calendar time of the current zone.

#include <gtest/gtest.h>

#include "platform/LocalTime.h"

namespace kavus::test {

inline TimeValue Local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    TimeValue t = 0;
    EXPECT_TRUE(FromLocalFields(LocalFields{year, month, day, hour, minute, second}, t))
        << year << "-" << month << "-" << day << " " << hour << ":" << minute << ":" << second;
    return t;
}

}  // namespace kavus::test
