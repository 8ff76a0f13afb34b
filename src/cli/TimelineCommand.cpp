// kavus-cli timeline: the day timeline of a protocol folder as SVG.

#include <memory>
#include <string>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/PictureOutput.h"
#include "panel/UserEntryList.h"
#include "pictures/DayTimeline.h"
#include "pictures/TimelinePicture.h"
#include "platform/Clock.h"
#include "platform/LockedFile.h"

namespace kavus::cli {

namespace {

// Values stay as typed text, so that RunTimeline can check them and word its own messages.
struct TimelineOptions {
    std::string folder;
    std::string date;
    std::string now;
    std::string width = "1200";
    std::string out;
    bool quiet = false;
};

int RunTimeline(const CLI::App& app, const TimelineOptions& o) {
    if (o.folder.empty()) return UsageError(app, "не задана папка протоколов (--folder DIR)");
    if (!IsFolder(o.folder)) return UsageError(app, "'" + o.folder + "' - не папка");
    // Settled before the day, which defaults to it: --now 20240510120000 without --date draws 10
    // May 2024.
    TimeValue now = Now();
    if (!o.now.empty() && !ParseNowStamp(o.now, now))
        return UsageError(app, "--now: нужно местное время ГГГГММДДччммсс, а не '" + o.now + "'");
    TimeValue day = now;
    if (!o.date.empty())
        if (std::string problem = ReadLocalDay("--date", o.date, day); !problem.empty())
            return UsageError(app, problem);
    double width = 0;
    if (std::string problem; !ParsePictureWidth(o.width, width, problem)) return UsageError(app, problem);
    if (o.out.empty())
        return UsageError(app, "не задан файл рисунка (--out FILE.svg, - : стандартный вывод)");

    std::string folder = o.folder;
    // The folder was checked for being empty above, so back() is valid. "logs" becomes "logs/",
    // while messages keep the name as typed.
    if (folder.back() != '/') folder += '/';
    // The lanes in the panel's order, as the panel would show them then.
    FixedClock clock(now);
    // Must be in place before Refresh, so that the list is built for the chosen moment and not the
    // system's. It is declared after clock and so is destroyed first, never outliving the clock it
    // uses.
    ScopedClock useClock(clock);
    UserEntryList list;
    if (!list.Refresh(folder)) {
        PrintError(app, "не удалось прочитать содержимое папки '" + o.folder + "'");
        return kExitUsage;
    }
    const DayTimeline timeline = BuildDayTimeline(list, day, now);
    // Load errors neither stop the drawing nor change the exit code. Standard output is flushed
    // first, to keep the two streams in order on a terminal.
    if (!o.quiet && !timeline.loadErrors.empty()) {
        (void)FlushStream(stdout);
        WriteRows(stderr, timeline.loadErrors, false);
    }
    return WritePictureSvg(app, LayoutTimeline(timeline, width), o.out);
}

}  // namespace

// Declares the options and hands back the function that Run in main.cpp calls after parsing.
Command AddTimeline(CLI::App& program) {
    CLI::App* app = AddSubcommand(program, "timeline",
                                  "нарисовать хронологию дня в SVG\n\n"
                                  "Рисует хронологию дня по протоколам (*.wlg) папки DIR, как окно\n"
                                  "\"Хронология дня\" консоли: по полосе на пользователя в порядке панели.",
                                  "Коды возврата: 0 - рисунок записан; 1 - файл не записан; 2 - ошибка в\n"
                                  "командной строке или папка не читается.");
    // The parser and the lambda both use this block after the function returns, hence the shared
    // ownership.
    auto o = std::make_shared<TimelineOptions>();
    AddFolderOption(*app, o->folder, "папка протоколов (обязательный)");
    app->add_option("--date", o->date, "день (по умолчанию - сегодня)")->type_name("DATE");
    app->add_option("--now", o->now, "текущее местное время (по умолчанию - часы системы)")
        ->type_name("STAMP");
    // The default is captured from the field, so the help shows 1200 without repeating it here.
    app->add_option("--width", o->width, "ширина рисунка в пикселях")->type_name("N")->capture_default_str();
    app->add_option("-o,--out", o->out, "файл SVG; существующий файл заменяется; - : стандартный вывод")
        ->type_name(kFileValue);
    AddQuietFlag(*app, o->quiet);
    // The null operand list tells Run that the command takes no file names, so "timeline -- a.wlg"
    // is reported as a stray argument.
    return {app, [app, o] { return RunTimeline(*app, *o); }, nullptr};
}

}  // namespace kavus::cli
