// kavus-cli panel: one refresh of the control panel over a protocol folder,
// printed as the list view would show it.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "panel/AppSettings.h"
#include "panel/UserEntryList.h"
#include "platform/Clock.h"
#include "platform/LockedFile.h"
#include "protocol/CsvFields.h"

namespace kavus::cli {

namespace {

// Longer than a week of silence is no setting anyone means.
constexpr long long kMaxSilenceMinutes = 7 * 24 * 60;

// Values are kept as typed and parsed in RunPanel, which can then quote the faulty text in its own
// message. The initial strings double as the defaults shown in the help.
struct PanelOptions {
    std::string folder;
    std::string now;
    std::string silence = "0";
    std::string sort = "0+";
    bool raw = false;
};

struct SortChoice {
    int column = 0;
    bool descending = false;
};

std::optional<SortChoice> ParseSort(const std::string& text) {
    // One digit from 0 to 4, then at most one sign: "3" and "3+" mean column 3 ascending, "3-"
    // descending, while "5" and "1-+" are refused. The empty test comes first because text[0] is
    // read after it.
    if (text.empty() || text.size() > 2 || text[0] < '0' || text[0] > '4') return std::nullopt;
    SortChoice choice;
    choice.column = text[0] - '0';
    if (text.size() == 2) {
        if (text[1] == '-')
            choice.descending = true;
        else if (text[1] != '+')
            return std::nullopt;
    }
    return choice;
}

// The heading clicks that lead from the initial state (column 0 ascending)
// to the chosen one.
void ApplySort(UserEntryList& list, const SortChoice& choice) {
    // Column 0 is already ascending, so one click turns it round and "0+" needs none. Another
    // column takes one click to become ascending and a second to turn round: "2-" clicks column 2
    // twice.
    if (choice.column == 0) {
        if (choice.descending) list.ClickColumn(0);
        return;
    }
    list.ClickColumn(choice.column);
    if (choice.descending) list.ClickColumn(choice.column);
}

void AppendLine(std::string& out, const std::vector<std::string>& fields) {
    out += JoinFields(fields);
    out += "\r\n";
}

// Checks every argument before it replaces the clock or touches the settings, so a usage error
// leaves both as they were and puts no rows on standard output.
int RunPanel(const CLI::App& app, const PanelOptions& options) {
    if (options.folder.empty()) return UsageError(app, "не задана папка протоколов (--folder DIR)");

    // The system time stands unless --now is given; then ParseNowStamp overwrites it.
    TimeValue now = Now();
    if (!options.now.empty() && !ParseNowStamp(options.now, now))
        return UsageError(app, "--now: нужно местное время ГГГГММДДччммсс, а не '" + options.now + "'");

    // The upper limit is 10080 minutes, so the later cast to 32 bits cannot lose anything.
    long long silence = 0;
    if (!ParseInteger(options.silence, silence) || silence < 0 || silence > kMaxSilenceMinutes)
        return UsageError(app, "--silence: нужно число минут от 0 до " + std::to_string(kMaxSilenceMinutes) +
                                   ", а не '" + options.silence + "'");

    const auto sort = ParseSort(options.sort);
    if (!sort)
        return UsageError(
            app, "--sort: нужен столбец от 0 до 4 и, если нужно, + или -, а не '" + options.sort + "'");
    const bool raw = options.raw;
    const std::optional<std::string> folderArg = options.folder;

    // The folder as the settings would hand it to the search: ending in the
    // separator.
    std::string folder = *folderArg;
    // back() needs a non-empty string, which the first check of this function ensures. Messages
    // use folderArg, the name without the added separator.
    if (folder.back() != '/') folder += '/';
    if (!IsFolder(*folderArg)) return UsageError(app, "'" + *folderArg + "' - не папка");

    // The time is held still during the refresh and the printing. ScopedClock is declared after
    // the clock it refers to and is therefore destroyed before it.
    FixedClock clock(now);
    ScopedClock useClock(clock);
    // These settings are shared by the whole program, not owned by the list, and are set before
    // the list is refreshed.
    CurrentSettings().NoStatusTimeout = static_cast<std::int32_t>(silence);

    UserEntryList list;
    if (!list.Refresh(folder)) {
        PrintError(app, "не удалось прочитать содержимое папки '" + *folderArg + "'");
        return kExitUsage;
    }
    // The clicks come after the refresh and before the rows are read, so the output follows the
    // chosen order.
    ApplySort(list, *sort);

    std::string out;
    // One vector serves the headings and every row; each pass overwrites all its cells, so nothing
    // carries over from the row before.
    std::vector<std::string> fields(kPanelColumnCount);
    for (int c = 0; c < kPanelColumnCount; ++c) fields[static_cast<std::size_t>(c)] = list.GetHeadingText(c);
    AppendLine(out, fields);
    for (const UserEntry& entry : list.entries) {
        for (int c = 0; c < kPanelColumnCount; ++c)
            fields[static_cast<std::size_t>(c)] = entry.GetCellText(c);
        AppendLine(out, fields);
    }
    WriteRows(stdout, out, raw);
    // The exit code depends on the flush, because buffered output may fail only when it is really
    // written out.
    return FlushStream(stdout) ? kExitOk : kExitFailed;
}

}  // namespace

Command AddPanel(CLI::App& program) {
    CLI::App* app =
        AddSubcommand(program, "panel",
                      "вывести панель управления по папке протоколов\n\n"
                      "Один раз обновляет панель управления по протоколам (*.wlg) папки DIR и выводит\n"
                      "строку заголовков и по строке на пользователя, по пять полей с ';' в конце:\n"
                      "пользователь, начало работы, текущий проект, начало проекта, текущая задача.",
                      "Коды возврата: 0 - выведено; 1 - вывод не записан; 2 - ошибка в командной\n"
                      "строке или папка не читается.");
    // The parser writes into these fields by reference after this function has returned. The
    // lambda's copy of the pointer keeps them alive, so the returned Command has to be kept until
    // parsing and running are over.
    auto options = std::make_shared<PanelOptions>();
    AddFolderOption(*app, options->folder, "папка протоколов (обязательный)");
    app->add_option("--now", options->now, "текущее местное время (по умолчанию - часы системы)")
        ->type_name("STAMP");
    app->add_option("--silence", options->silence,
                    "молчание в минутах, после которого клиент считается выключенным (0 - не учитывать)")
        ->type_name("MINUTES")
        ->capture_default_str();
    app->add_option(
           "--sort", options->sort,
           "сортировка по столбцу 0..4, по возрастанию (+) или убыванию (-), как щелчки по заголовку")
        ->type_name("COLUMN[+|-]")
        ->capture_default_str();
    AddRawFlag(*app, options->raw);
    return {app, [app, options] { return RunPanel(*app, *options); }, nullptr};
}

}  // namespace kavus::cli
