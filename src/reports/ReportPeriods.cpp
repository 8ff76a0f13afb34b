#include "reports/ReportPeriods.h"

#include <array>

#include "platform/Text1251.h"

namespace kavus {

namespace {

constexpr std::array<PeriodPresetName, 7> kPresets{{
    {PeriodPreset::Today, "today", "Сегодня"_w},
    {PeriodPreset::Yesterday, "yesterday", "Вчера"_w},
    {PeriodPreset::ThisWeek, "this-week", "Эта неделя"_w},
    {PeriodPreset::LastWeek, "last-week", "Прошлая неделя"_w},
    {PeriodPreset::ThisMonth, "this-month", "Этот месяц"_w},
    {PeriodPreset::LastMonth, "last-month", "Прошлый месяц"_w},
    {PeriodPreset::ThisYear, "this-year", "Этот год"_w},
}};

// Monday 0 to Sunday 6 of a calendar date.
int WeekdayFromMonday(int year, int month, int day) {
    // Days from 1970-01-01 (a Thursday) of a proleptic Gregorian date.
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = year - era * 400;
    const int doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    return static_cast<int>(((days + 3) % 7 + 7) % 7);
}

// A moment of the local date given by fields that may roll over (the 0th
// of a month is the last day of the one before). Noon, because every day
// has one, whatever daylight saving does to its midnight.
bool NoonOf(int year, int month, int day, TimeValue& out) {
    return FromLocalFields(LocalFields{year, month, day, 12, 0, 0}, out);
}

}  // namespace

std::span<const PeriodPresetName> PeriodPresets() { return kPresets; }

std::optional<PeriodPreset> PeriodPresetByKey(std::string_view key) {
    for (const PeriodPresetName& p : kPresets) {
        if (p.key == key) return p.preset;
    }
    return std::nullopt;
}

std::string_view PeriodPresetKey(PeriodPreset preset) {
    for (const PeriodPresetName& p : kPresets) {
        if (p.preset == preset) return p.key;
    }
    return {};
}

bool PresetPeriod(PeriodPreset preset, TimeValue now, TimeValue& from, TimeValue& to) {
    LocalFields today;
    if (!ToLocalFields(now, today)) return false;
    const int y = today.year, m = today.month, d = today.day;
    const int monday = d - WeekdayFromMonday(y, m, d);
    TimeValue first = 0, last = 0;
    bool ok = false;
    switch (preset) {
        case PeriodPreset::Today:
            ok = NoonOf(y, m, d, first) && NoonOf(y, m, d, last);
            break;
        case PeriodPreset::Yesterday:
            ok = NoonOf(y, m, d - 1, first) && NoonOf(y, m, d - 1, last);
            break;
        case PeriodPreset::ThisWeek:
            ok = NoonOf(y, m, monday, first) && NoonOf(y, m, monday + 6, last);
            break;
        case PeriodPreset::LastWeek:
            ok = NoonOf(y, m, monday - 7, first) && NoonOf(y, m, monday - 1, last);
            break;
        case PeriodPreset::ThisMonth:
            ok = NoonOf(y, m, 1, first) && NoonOf(y, m + 1, 0, last);
            break;
        case PeriodPreset::LastMonth:
            ok = NoonOf(y, m - 1, 1, first) && NoonOf(y, m, 0, last);
            break;
        case PeriodPreset::ThisYear:
            ok = NoonOf(y, 1, 1, first) && NoonOf(y, 12, 31, last);
            break;
    }
    if (!ok) return false;
    from = StartOfLocalDay(first);
    to = EndOfLocalDay(last);
    return true;
}

}  // namespace kavus
