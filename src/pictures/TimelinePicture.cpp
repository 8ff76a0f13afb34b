/*
 * Lays out one day as a picture with a lane for each protocol. TimelineX is the single mapping
 * from time to x, shared by the grid, the bars, the presence marks and the current-time line, so
 * they stay aligned. Heading, legend, stripes and grid go into the underlay, each lane becomes a
 * band, and the current time goes into the overlay above them.
 */
#include "pictures/TimelinePicture.h"

#include <algorithm>
#include <cmath>

#include "platform/Text1251.h"
#include "protocol/ProtoRecord.h"
#include "reports/ReportRun.h"

namespace kavus {

namespace {

// The header is stacked by hand: the legend, the current time's label, the hour labels, then the
// lanes from kHeaderHeight on. Moving one of these means checking the others.
constexpr double kLegendTop = 28;
constexpr double kNowBaseline = 53;
constexpr double kAxisBaseline = 66;
constexpr double kHeaderHeight = 72;
constexpr double kBottomMargin = 8;
constexpr std::size_t kNameChars = 24;

// "24:00" for the end of the day, so that a bar cut at midnight does not
// seem to end where the day began.
std::string ClockOf(const DayTimeline& day, TimeValue t) {
    if (t >= day.dayEnd) return "24:00";
    return FormatDisplayTime(t, false);
}

void AddLegend(PictureBand& band, double left) {
    // The x returned by AddTypeLegend is where the sign for presence is placed, behind the types.
    const double x = AddTypeLegend(band, left, kLegendTop);
    band.lines.push_back({x + 4, kLegendTop, x + 4, kLegendTop + kLegendSwatch, kMarkColor, 1.5});
    band.texts.push_back(
        {x + 10, kLegendTop + 10, std::string("присутствие"_w), 11, TextAnchor::Start, false, kTextColor});
}

}  // namespace

double TimelineX(const DayTimeline& day, TimeValue t, double left, double width) {
    const double span = static_cast<double>(day.dayEnd - day.dayStart);
    // A day without length would divide by zero, so its instants all fall on the left edge.
    if (span <= 0) return left;
    // Instants outside the day land on its edges. With left 170 and width 480, 06:00 of a 24-hour
    // day is 170 + 480 * 21600 / 86400 = 290.
    const TimeValue clamped = std::clamp(t, day.dayStart, day.dayEnd);
    return left + width * static_cast<double>(clamped - day.dayStart) / span;
}

std::string TimelineBarTip(const DayTimeline& day, const TimelineBar& bar) {
    std::string tip = DisplayText(bar.user);
    tip += "\n";
    tip += "Проект: "_w;
    tip += DisplayText(bar.project);
    tip += "\n";
    tip += "Задача: "_w;
    tip += DisplayText(bar.task);
    tip += "\n";
    tip += GetProjectTypeText(bar.projectType);
    tip += "\n";
    tip += ClockOf(day, bar.start);
    tip += " - ";
    tip += ClockOf(day, bar.end);
    tip += " (";
    // The length comes from the instants and not from the clock texts, so a bar across a clock
    // change shows the time that really passed.
    tip += FormatHoursMinutes(RoundToMinutes(bar.end - bar.start));
    tip += ")";
    return tip;
}

Picture LayoutTimeline(const DayTimeline& day, double width, const TimelineGeometry& g) {
    Picture p;
    const double left = g.labelWidth;
    // The plot does not shrink below its minimum; the picture grows wider than asked instead. With
    // the default geometry a width of 800 gives a plot of 614, and the narrowest picture is 170 +
    // 240 + 16 = 426.
    const double plot = std::max(width - left - g.rightMargin, g.minPlotWidth);
    p.width = left + plot + g.rightMargin;
    p.headerHeight = kHeaderHeight;
    const double lanesTop = kHeaderHeight;
    const double lanesBottom = lanesTop + g.laneHeight * static_cast<double>(day.lanes.size());
    p.height = lanesBottom + kBottomMargin;
    p.title = std::string("Хронология дня "_w) + FormatDisplayDate(day.dayStart);

    // Heading: date, legend, the hours.
    PictureBand& under = p.underlay;
    under.top = 0;
    under.height = p.height;
    std::string heading = p.title;
    // The added 1800 rounds to the nearest hour: 82800 seconds give 23 and 90000 give 25. The
    // heading names the count when it is not 24.
    const std::int64_t hours = (day.dayEnd - day.dayStart + 1800) / 3600;
    if (hours != 24) {
        heading += " (" + std::to_string(hours);
        heading += " ч)"_w;
    }
    under.texts.push_back({6, kTitleBaseline, heading, 14, TextAnchor::Start, true, kTextColor});
    if (!day.HasData())
        under.texts.push_back({p.width - g.rightMargin, kTitleBaseline,
                               std::string("Нет данных за этот день"_w), 12, TextAnchor::End, false,
                               kFaintTextColor});
    AddLegend(under, 6);

    // Every other lane on a light stripe, under the hours' lines.
    for (std::size_t i = 1; i < day.lanes.size(); i += 2)
        under.rects.push_back(
            {0, lanesTop + g.laneHeight * static_cast<double>(i), p.width, g.laneHeight, kStripeColor, {}});

    // One grid line per real hour, labelled with the local hour it begins:
    // the day of the change to summer time has no 02, the day back has two.
    const double perHour = plot / std::max<double>(1, static_cast<double>(hours));
    // Labels are thinned out so that they do not run together. A plot of 614 over 24 hours gives
    // about 25.6 per hour and a label at every second line; 240 gives 10 and every third.
    const int labelStep = perHour >= 26 ? 1 : perHour >= 13 ? 2 : perHour >= 7 ? 3 : 6;
    int index = 0;
    // The end of the day is included, for the closing line. Its local hour would read 00, so it is
    // labelled "24".
    for (TimeValue t = day.dayStart; t <= day.dayEnd; t += 3600, ++index) {
        const double x = TimelineX(day, t, left, plot);
        under.lines.push_back({x, kAxisBaseline + 3, x, lanesBottom, kGridColor, 1});
        // The step counts real hours and not clock hours: on a day without 02, the line with index
        // 2 is labelled 03.
        if (index % labelStep == 0) {
            const std::string label = t >= day.dayEnd ? std::string("24") : FormatLocalTime(t, "%H");
            under.texts.push_back({x, kAxisBaseline, label, 11, TextAnchor::Middle, false, kFaintTextColor});
        }
    }

    // Lanes become bands in the same order, unreadable ones included, so band i belongs to lane i.
    p.bands.reserve(day.lanes.size());
    for (std::size_t i = 0; i < day.lanes.size(); ++i) {
        const TimelineLane& lane = day.lanes[i];
        PictureBand band;
        band.top = lanesTop + g.laneHeight * static_cast<double>(i);
        band.height = g.laneHeight;
        band.texts.push_back({6, band.top + g.laneHeight / 2 + 4, DisplayText(lane.user, kNameChars), 12,
                              TextAnchor::Start, false, kTextColor});
        if (!lane.readable)
            band.texts.push_back({left + 4, band.top + g.laneHeight / 2 + 4,
                                  std::string("не удалось прочитать протокол"_w), 11, TextAnchor::Start,
                                  false, kFaintTextColor});
        // One unit above the middle, to leave room for the marks. With the default sizes a bar
        // covers 3 to 17 of the lane's 22 units, and the marks take the last 5.
        const double barTop = band.top + (g.laneHeight - g.barHeight) / 2 - 1;
        for (const TimelineBar& bar : lane.bars) {
            const double x1 = TimelineX(day, bar.start, left, plot);
            const double x2 = TimelineX(day, bar.end, left, plot);
            // An activity without length (the last record of its protocol)
            // still shows where it began.
            band.rects.push_back({x1, barTop, std::max(x2 - x1, 1.0), g.barHeight, TypeColor(bar.projectType),
                                  TimelineBarTip(day, bar)});
        }
        for (const TimeValue mark : lane.marks) {
            const double x = TimelineX(day, mark, left, plot);
            band.lines.push_back({x, band.top + g.laneHeight - 5, x, band.top + g.laneHeight, kMarkColor, 1});
        }
        p.bands.push_back(std::move(band));
    }

    p.overlay.top = 0;
    p.overlay.height = p.height;
    // In the overlay the line lies above the bars. Its label has a baseline of its own above the
    // hour labels, so the two do not collide.
    if (day.today) {
        const double x = TimelineX(day, day.now, left, plot);
        p.overlay.lines.push_back({x, kAxisBaseline + 3, x, lanesBottom, kNowColor, 2});
        p.overlay.texts.push_back(
            {x, kNowBaseline, FormatDisplayTime(day.now, false), 10, TextAnchor::Middle, true, kNowColor});
    }
    return p;
}

}  // namespace kavus
