// The day timeline over the year folder beside one panel refresh of the same
// folder at the same moment: today (read from the protocols' ends, as the
// panel reads them), yesterday, a day a month back, and laying out the
// picture again for a new window width.

#include "BenchSupport.h"
#include "panel/AppSettings.h"
#include "panel/UserEntryList.h"
#include "pictures/DayTimeline.h"
#include "pictures/TimelinePicture.h"
#include "platform/Clock.h"

namespace kavus::bench {
namespace {

// Times the building and laying out of a day timeline and gives each time as a multiple of one
// panel refresh of the same folder. Each benchmark makes its own Setup, which fixes the moment,
// fills the list and measures the refresh; RunDay and the relayout loop then work from that list.
// The order of the members matters: now feeds clock, and scoped is built on clock, so it must
// follow it and is destroyed before it.
struct Setup {
    TimeValue now = DataNow();
    FixedClock clock{now};
    ScopedClock scoped{clock};
    std::string folder = YearFolder();
    UserEntryList list;
    double panelSeconds = 0;

    Setup() {
        CurrentSettings().NoStatusTimeout = 40;
        list.Refresh(folder);
        // The untimed refresh above has already filled the list, so these are repeat refreshes;
        // the best of five becomes the divisor of the ratios.
        panelSeconds = BestSeconds(5, [&] { list.Refresh(folder); });
    }
};

void RunDay(benchmark::State& state, const char* key, const char* what, TimeValue back) {
    Setup s;
    const TimeValue day = s.now - back;
    std::size_t bars = 0;
    LoopTimer timer;
    for (auto _ : state) {
        timer.Start();
        const DayTimeline timeline = BuildDayTimeline(s.list, day, s.now);
        const Picture picture = LayoutTimeline(timeline, 1200);
        // Stopped here so that counting the bars and freeing the timeline and the picture stay out
        // of the figure.
        timer.Stop();
        // Reset in each pass, or the summary would show a sum that grows with the iterations.
        bars = 0;
        for (const PictureBand& b : picture.bands) bars += b.rects.size();
    }
    const double seconds = timer.MeanSeconds();
    state.counters["ms"] = seconds * 1e3;
    // A mean over a best: 30 ms against a refresh of 20 ms gives 1.5.
    state.counters["x_panel_refresh"] = seconds / s.panelSeconds;
    Summary(key,
            Format("timeline of %s, %zu lanes: %.1f ms = %.2f x one panel refresh of the same folder "
                   "(%.1f ms)  [%zu bars]",
                   what, s.list.size(), seconds * 1e3, seconds / s.panelSeconds, s.panelSeconds * 1e3, bars));
}

void BM_TimelineToday(benchmark::State& state) { RunDay(state, "timeline-today", "today", 0); }
void BM_TimelineYesterday(benchmark::State& state) {
    RunDay(state, "timeline-yesterday", "yesterday", 86400);
}
void BM_TimelineMonthBack(benchmark::State& state) {
    RunDay(state, "timeline-month", "a day 30 days back", 30 * 86400);
}

// A resize lays the picture out again from the lanes already read.
void BM_TimelineRelayout(benchmark::State& state) {
    Setup s;
    const DayTimeline timeline = BuildDayTimeline(s.list, s.now, s.now);
    LoopTimer timer;
    double width = 900;
    for (auto _ : state) {
        timer.Start();
        const Picture picture = LayoutTimeline(timeline, width);
        benchmark::DoNotOptimize(picture.bands.data());
        timer.Stop();
        // Switching between 900 and 1300 means that no pass repeats the width of the one before.
        width = width == 900 ? 1300 : 900;
    }
    const double seconds = timer.MeanSeconds();
    state.counters["ms"] = seconds * 1e3;
    state.counters["x_panel_refresh"] = seconds / s.panelSeconds;
    Summary("timeline-relayout",
            Format("timeline laid out again for a new width, %zu lanes: %.2f ms = %.3f x one panel refresh "
                   "(%.1f ms)",
                   s.list.size(), seconds * 1e3, seconds / s.panelSeconds, s.panelSeconds * 1e3));
}

BENCHMARK(BM_TimelineToday)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TimelineYesterday)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TimelineMonthBack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TimelineRelayout)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
}  // namespace kavus::bench

int main(int argc, char** argv) { return kavus::bench::RunBenchmarks(argc, argv); }
