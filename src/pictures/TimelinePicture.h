#pragma once

// The day timeline as a picture: a heading with the date, the legend and the
// hours, then one lane per protocol with its bars and presence ticks, and a
// line at the current time when the day is today.

#include "pictures/DayTimeline.h"
#include "pictures/Picture.h"

namespace kavus {

struct TimelineGeometry {
    double labelWidth = 170;  // the names' column
    double laneHeight = 22;
    double barHeight = 14;
    double rightMargin = 16;
    double minPlotWidth = 240;
};

// The x of an instant of the day on a plot [left, left + width).
double TimelineX(const DayTimeline& day, TimeValue t, double left, double width);

// The picture for a window or a file that wide; the hours share what the
// names leave of the width.
Picture LayoutTimeline(const DayTimeline& day, double width, const TimelineGeometry& geometry = {});

// The tool tip of a bar: project, task, type, from, to and how long.
std::string TimelineBarTip(const DayTimeline& day, const TimelineBar& bar);

}  // namespace kavus
