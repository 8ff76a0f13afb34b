// kavus-cli chart stats|consolidated: the chart of a report as SVG, counted
// from what the report is made of, and the report itself when asked for, in
// either of its formats.

#include <memory>
#include <optional>
#include <string>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/PictureOutput.h"
#include "cli/ReportOptions.h"
#include "pictures/ReportCharts.h"

namespace kavus::cli {

namespace {

struct ChartOptions {
    ReportOptions report;
    std::string width = "1000";
    std::string out;
};

void AddPictureOptions(CLI::App& app, ChartOptions& o) {
    app.add_option("--width", o.width, "ширина рисунка в пикселях")->type_name("N")->capture_default_str();
    app.add_option("-o,--out", o.out, "файл SVG; существующий файл заменяется; - : стандартный вывод")
        ->type_name(kFileValue);
    app.add_option("--report", o.report.out,
                   "записать и сам отчёт в FILE (по умолчанию отчёт не записывается)")
        ->type_name(kFileValue);
    app.add_option("--format", o.report.format, "формат файла --report: csv или xlsx")
        ->type_name("csv|xlsx")
        ->capture_default_str();
}

// Checks the picture's options before the report is made.
bool ReadPictureOptions(const CLI::App& app, const ChartOptions& o, double& width, int& exitCode) {
    std::string problem;
    if (!ParsePictureWidth(o.width, width, problem)) {
        exitCode = UsageError(app, problem);
        return false;
    }
    if (o.out.empty()) {
        exitCode = UsageError(app, "не задан файл рисунка (--out FILE.svg, - : стандартный вывод)");
        return false;
    }
    if (const std::string problem = OutputNameProblem(o.out); !problem.empty()) {
        exitCode = UsageError(app, "--out: " + problem);
        return false;
    }
    if (o.out == "-" && o.report.out == "-") {
        exitCode = UsageError(app, "рисунок и отчёт не могут оба идти в стандартный вывод");
        return false;
    }
    return true;
}

// Without --report the report is made in memory only.
std::string* ReportMemory(const ChartOptions& o, std::string& memory) {
    return o.report.out.empty() ? &memory : nullptr;
}

int RunStatsChart(const CLI::App& app, const ChartOptions& o) {
    double width = 0;
    int code = kExitOk;
    if (!ReadPictureOptions(app, o, width, code)) return code;
    std::string memory;
    std::optional<StatisticsChart> chart;
    const auto counted = [&chart](const WrittenReport& report) { chart = CountStatisticsChart(report); };
    if (const int made = RunStatsCommand(app, o.report, ReportMemory(o, memory), counted); made != kExitOk)
        return made;
    if (!chart) {
        PrintError(app, "отчёт не удалось прочитать для диаграммы");
        return kExitFailed;
    }
    return WritePictureSvg(app, LayoutStatisticsChart(*chart, width), o.out);
}

int RunConsolidatedChart(const CLI::App& app, const ChartOptions& o) {
    double width = 0;
    int code = kExitOk;
    if (!ReadPictureOptions(app, o, width, code)) return code;
    std::string memory;
    std::optional<ConsolidatedChart> chart;
    const auto counted = [&chart](const WrittenReport& report) { chart = CountConsolidatedChart(report); };
    if (const int made = RunConsolidatedCommand(app, o.report, ReportMemory(o, memory), counted);
        made != kExitOk)
        return made;
    if (!chart) {
        PrintError(app, "отчёт не удалось прочитать для диаграммы");
        return kExitFailed;
    }
    return WritePictureSvg(app, LayoutConsolidatedChart(*chart, width), o.out);
}

}  // namespace

Command AddChart(CLI::App& program) {
    CLI::App* app = AddSubcommand(program, "chart",
                                  "нарисовать диаграмму отчёта в SVG\n\n"
                                  "Составляет отчёт stats или consolidated с теми же параметрами, что и\n"
                                  "его команда, и рисует его диаграмму, как окно консоли после отчёта.",
                                  "Коды возврата: 0 - рисунок записан; 1 - нет протоколов или файл не\n"
                                  "записан; 2 - ошибка в командной строке.");
    app->require_subcommand(1);
    auto stats = std::make_shared<ChartOptions>();
    CLI::App* statsApp = app->add_subcommand("stats", "время по пользователям и типам проектов");
    AddStatsOptions(*statsApp, stats->report, false);
    AddPictureOptions(*statsApp, *stats);
    auto consolidated = std::make_shared<ChartOptions>();
    CLI::App* consolidatedApp =
        app->add_subcommand("consolidated", "время по проектам (или по первому полю разбивки)");
    AddConsolidatedOptions(*consolidatedApp, consolidated->report, false);
    AddPictureOptions(*consolidatedApp, *consolidated);
    return {app,
            [statsApp, consolidatedApp, stats, consolidated] {
                if (statsApp->parsed()) return RunStatsChart(*statsApp, *stats);
                return RunConsolidatedChart(*consolidatedApp, *consolidated);
            },
            nullptr};
}

}  // namespace kavus::cli
