// kavus-cli rewrite FILE: the console's edit path, confirmed without changes,
// with the same backup and edit log entry that the console keeps.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolWriter.h"
#include "viewer/EditHistory.h"

namespace kavus::cli {

namespace {

// Counts the non-empty lines of the read, which each become a record or a bad line.
class CountingParser final : public CLogParser {
public:
    // Lines that fail to parse are counted too, which lets RunRewrite work out the bad ones by
    // subtracting the records.
    std::size_t lines = 0;

protected:
    void OnLine(std::string_view line) override {
        ++lines;
        // The base class still has to see the line, or no record would be built from it.
        CLogParser::OnLine(line);
    }
};

// Counts the pieces between CR LF pairs, empty ones included. A last piece without an ending
// counts as well: "a\r\nb" gives 2, "a\r\n" gives 1 and empty input gives 0.
std::size_t CountLines(std::string_view bytes) {
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", pos);
        ++n;
        if (end == std::string_view::npos) break;
        pos = end + 2;
    }
    return n;
}

// For text that is already Windows-1251, such as _w literals and the results of PathToCp1251; the
// plain literals below go through PrintText instead.
void Print(const std::string& cp1251) { WriteText(stdout, cp1251, false); }

// Filled by the command-line parser, and files also by Run in main.cpp, which appends the names
// given after "--". An empty data selects the console's own folder.
struct RewriteOptions {
    std::vector<std::string> files;
    std::string data;
};

int RunRewrite(const CLI::App& app, const RewriteOptions& options) {
    // The parser's limit of one FILE does not cover names after "--", so the count is checked
    // again here: "rewrite a.wlg -- b.wlg" arrives with two.
    if (options.files.size() != 1)
        return UsageError(
            app, options.files.empty() ? "не задан файл протокола" : "можно задать только один файл");
    const std::string& path = options.files[0];
    const std::string folder = options.data.empty() ? ConsoleDataFolder() : options.data;
    if (folder.empty()) return UsageError(app, "не найдена папка данных консоли (--data DIR)");

    CountingParser parser;
    std::string errors;
    if (!parser.LoadProtocol(path, errors)) {
        WriteText(stderr, std::string("Не удалось открыть файл "_w) + PathToCp1251(path) + "\n", false);
        return kExitUsage;
    }
    // Both counts need the records as they were read, so they come before the marks are dropped.
    // With 10 lines, 8 records and 3 marks this gives 2 bad lines; taken after SetRecords it would
    // give 5.
    const std::size_t badLines = parser.lines - parser.records.size();
    std::size_t marks = 0;
    for (const ProtoRecord& r : parser.records) marks += r.status == Presence ? 1 : 0;

    parser.Normalize(false);
    std::vector<ProtoRecord> records;
    parser.GetRecordsWithoutMarks(records);
    // The save below writes from the parser, so the list without marks has to go back into it
    // first.
    parser.SetRecords(records);

    // Never a rewrite without its backup: the bytes it replaces are kept, and
    // the log is known to take the entry, before the file is touched.
    const EditHistory history(folder);
    EditLogEntry logged;
    // The same list is passed twice because the edit changes nothing. The entry begun here is
    // needed again by FinishEdit and BackupPath.
    if (std::string message; !history.BeginEdit(path, parser, records, records, logged, message)) {
        WriteText(stderr, message + "\n", false);
        return kExitFailed;
    }
    std::string saveError;
    ProtocolSaveReport report;
    // On failure the function leaves before FinishEdit, so the entry is completed only for a
    // protocol that was written.
    if (!SaveProtocolWithReport(parser, path, saveError, report)) {
        WriteText(stderr, saveError + "\n", false);
        return kExitFailed;
    }
    std::string logProblem;
    // The result is held until the report is printed. A failure here does not change the exit
    // code, since the rewrite itself succeeded.
    const bool inLog = history.FinishEdit(logged, report.recordBytes, report.recordDigest, logProblem);

    Print(PathToCp1251(path) + std::string(": переписан\n"_w));
    PrintText(stdout, "  записано записей:            " + std::to_string(records.size()) + "\n");
    PrintText(stdout, "  убрано отметок присутствия:  " + std::to_string(marks) + "\n");
    PrintText(stdout, "  убрано ошибочных строк:      " + std::to_string(badLines) + "\n");
    // A load can succeed and still leave messages, separated by CR LF; each is printed on its own
    // indented line.
    if (!errors.empty()) {
        PrintText(stdout, "  ошибки чтения:\n");
        std::size_t pos = 0;
        while (pos < errors.size()) {
            std::size_t end = errors.find("\r\n", pos);
            // A last message without CR LF runs to the end of the text; pos then passes the size
            // and the loop stops.
            if (end == std::string::npos) end = errors.size();
            Print("    " + errors.substr(pos, end - pos) + "\n");
            pos = end + 2;
        }
    }
    PrintText(stdout, "  перенесено строк:            " + std::to_string(CountLines(report.carried)) +
                          " (дописаны после чтения файла)\n");
    Print(std::string("  резервная копия:             "_w) + PathToCp1251(history.BackupPath(logged)) + "\n");
    // The protocol is rewritten and its backup kept; only the log lacks the
    // entry, as the console then warns.
    if (!inLog) WriteText(stderr, logProblem + "\n", false);
    return kExitOk;
}

}  // namespace

// Only declares the command; Run in main.cpp calls the returned function once parsing has
// succeeded.
Command AddRewrite(CLI::App& program) {
    CLI::App* app =
        AddSubcommand(program, "rewrite",
                      "переписать протокол, как после правки, подтверждённой без изменений\n\n"
                      "Переписывает протокол FILE так, как консоль после правки, подтверждённой без\n"
                      "изменений: отметки присутствия и нечитаемые строки убираются, каждая запись\n"
                      "пишется в стандартном виде. Строки, дописанные клиентом тем временем,\n"
                      "сохраняются. Копия для отката, оставшаяся от прерванной записи, сначала\n"
                      "разрешается. Как и после правки в консоли, прежнее содержимое сохраняется\n"
                      "резервной копией в папке данных консоли, а в журнал правок добавляется\n"
                      "запись (см. kavus-cli history). Выводит, что убрано и что перенесено.",
                      "Коды возврата: 0 - переписан; 1 - файл не записан или резервная копия не\n"
                      "сохранена, протокол тогда не изменён (причина - в стандартном потоке\n"
                      "ошибок); 2 - ошибка в командной строке или файл не прочитан.");
    // Shared, because the parser writes into these fields after this function has returned; the
    // lambda below keeps them alive.
    auto options = std::make_shared<RewriteOptions>();
    app->add_option("--data", options->data,
                    "папка данных консоли для резервной копии и журнала правок (по умолчанию - папка\n"
                    "консоли этой учётной записи, как у команды history)")
        ->type_name("DIR");
    // The program's default policy is TakeLast, under which a second FILE would quietly replace
    // the first; Throw turns it into an error.
    app->add_option("FILE", options->files, "файл протокола")
        ->type_name(kFileValue)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    // The last member points into the options that the lambda owns, so it stays valid as long as
    // the command does.
    return {app, [app, options] { return RunRewrite(*app, *options); }, &options->files};
}

}  // namespace kavus::cli
