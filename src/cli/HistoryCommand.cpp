// kavus-cli history: the edit log of a protocol, as the viewer's "История
// правок" lists it.

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "platform/FsPath.h"
#include "viewer/EditHistory.h"

namespace kavus::cli {

namespace {

struct HistoryOptions {
    bool raw = false;
    std::string data;
    std::string file;
};

// Equal text is enough, so entries of a file that no longer exists are still found. Otherwise the
// file system decides whether two spellings mean one file; if it cannot tell, ec is set and the
// answer is no.
bool SameProtocol(const std::string& logged, const std::string& given) {
    if (logged == given) return true;
    std::error_code ec;
    return std::filesystem::equivalent(FsPath(logged), FsPath(given), ec) && !ec;
}

int RunHistory(const CLI::App& app, const HistoryOptions& o) {
    if (o.file.empty()) return UsageError(app, "не задан файл протокола");
    // An explicit --data wins over the account's folder, which is looked up only without it.
    const std::string folder = o.data.empty() ? ConsoleDataFolder() : o.data;
    if (folder.empty()) return UsageError(app, "не найдена папка данных консоли (--data DIR)");
    const EditHistory history(folder);
    std::vector<EditLogEntry> all;
    // No protocol is named here; the choice is made below, where SameProtocol also accepts other
    // spellings of the path.
    if (!history.ReadLog(std::string(), all)) {
        PrintError(app, "не удалось прочитать журнал правок '" + history.LogPath() + "'");
        return kExitFailed;
    }
    std::vector<EditLogEntry> shown;
    bool corrupt = false;
    for (EditLogEntry& entry : all) {
        corrupt = corrupt || entry.corrupt;
        // A corrupt entry is shown whichever protocol was asked for. It is moved out of all, so
        // all must not be read after this loop.
        if (entry.corrupt || SameProtocol(entry.protocol, o.file)) shown.push_back(std::move(entry));
    }
    (void)FlushStream(stdout);
    WriteText(stdout, FormatEditLogForPerson(shown), o.raw);
    // Corrupt lines give exit code 1 even though the log has been printed.
    return corrupt ? kExitFailed : kExitOk;
}

}  // namespace

Command AddHistory(CLI::App& program) {
    CLI::App* app = AddSubcommand(program, "history",
                                  "вывести журнал правок протокола\n\n"
                                  "Выводит записи журнала правок консоли для протокола FILE: когда, какой\n"
                                  "учётной записью, какие записи удалены или перенесены и какая резервная\n"
                                  "копия сохранена. Испорченные строки журнала выводятся как есть.",
                                  "Коды возврата: 0 - журнал выведен; 1 - в журнале есть испорченные строки\n"
                                  "или он не читается; 2 - ошибка в командной строке.");
    // Shared between the parser, which fills it, and the returned function, which runs later.
    auto o = std::make_shared<HistoryOptions>();
    AddRawFlag(*app, o->raw);
    // The type name equals kDirValue, so the shell completion offers folders here.
    app->add_option("--data", o->data,
                    "папка данных консоли (по умолчанию - папка консоли этой учётной записи)")
        ->type_name("DIR");
    app->add_option("FILE", o->file, "файл протокола")->type_name(kFileValue);
    return {app, [app, o] { return RunHistory(*app, *o); }, nullptr};
}

}  // namespace kavus::cli
