// kavus-cli check: reads protocols as the viewer does and shows what it made
// of them, so that an administrator can tell a damaged protocol at a glance.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "platform/OutputFile.h"
#include "platform/PrivateTempFolder.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolRewrite.h"

namespace kavus::cli {

namespace {

enum CheckResult { kClean = kExitOk, kBadLines = kExitFailed, kUnreadable = kExitUsage };

struct CheckOptions {
    bool raw = false;
    std::vector<std::string> files;
};

// "-": the protocol on standard input, read whole into a file of a private
// folder, which the protocol's reader then reads as any other.
bool CopyStandardInput(const PrivateTempFolder& folder, std::string& path) {
    std::string bytes;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) bytes.append(buffer, n);
    if (std::ferror(stdin) != 0 || !folder.ok()) return false;
    path = folder.Path() + "stdin.wlg";
    return WriteNewFile(path, bytes);
}

int RunCheck(const CLI::App& app, const CheckOptions& options) {
    const std::vector<std::string>& files = options.files;
    const bool raw = options.raw;
    if (files.empty()) return UsageError(app, "не задан ни один файл протокола");
    if (std::count(files.begin(), files.end(), "-") > 1)
        return UsageError(app, "стандартный ввод (-) можно прочитать только один раз");

    int result = kClean;
    std::string out;
    std::optional<PrivateTempFolder> stdinFolder;
    for (const auto& name : files) {
        // The name the messages give: "-" stays "-".
        std::string path = name;
        if (name == "-") {
            stdinFolder.emplace();
            if (!CopyStandardInput(*stdinFolder, path)) path.clear();
        }
        CLogParser parser;
        std::string errors;
        const bool read = !path.empty() && parser.LoadProtocol(path, errors);

        out.clear();
        for (const auto& record : parser.records) record.AppendLine(out);
        WriteRows(stdout, out, raw);
        // What goes to standard error belongs after the file's records, also
        // when both streams end up on one terminal.
        (void)FlushStream(stdout);

        std::string message;
        if (!read) {
            message += "Не удалось открыть файл "_w;
            message += PathToCp1251(name);
            message += "\r\n";
            result = std::max<int>(result, kUnreadable);
        } else if (!errors.empty()) {
            message += PathToCp1251(name);
            message += "\r\n";
            message += AbnormalEndNotice();
            message += "\r\n";
            message += errors;
            result = std::max<int>(result, kBadLines);
        }
        // A copy that this console will not restore needs a person: the
        // protocol may or may not be what its owner last saw.
        const std::string untrusted = name == "-" ? std::string() : UntrustedCopiesNotice(path);
        if (!untrusted.empty()) {
            if (message.empty()) {
                message += PathToCp1251(name);
                message += "\r\n";
            }
            message += untrusted;
            result = std::max<int>(result, kBadLines);
        }
        if (!message.empty()) {
            WriteRows(stderr, message, raw);
            std::fflush(stderr);
        }
    }
    return result;
}

}  // namespace

Command AddCheck(CLI::App& program) {
    CLI::App* app =
        AddSubcommand(program, "check",
                      "прочитать протоколы, вывести их записи и сообщить об ошибочных строках\n\n"
                      "Читает файлы протоколов, как их читает просмотрщик консоли, по порядку и без\n"
                      "нормализации, и выводит каждую принятую запись так, как консоль записала бы её\n"
                      "(все шесть полей, 14-значная метка). В стандартный поток ошибок - для каждого\n"
                      "файла с ошибочными строками его путь, сообщение консоли и по строке на каждую\n"
                      "отвергнутую строку с причиной; для непрочитанного файла - \"Не удалось открыть\n"
                      "файл\" и путь.",
                      "Коды возврата: 0 - все файлы прочитаны без ошибок; 1 - в каком-то файле есть\n"
                      "ошибочные строки (верные строки всё равно выведены) или рядом лежит копия для\n"
                      "отката, которую консоль не может проверить; 2 - какой-то файл не\n"
                      "прочитан или ошибка в командной строке.\n"
                      "FILE - (минус) - протокол со стандартного ввода; файл с именем - пишется\n"
                      "как ./-.\n"
                      "Имена файлов, начинающиеся с -, пишутся после --.");
    auto options = std::make_shared<CheckOptions>();
    AddRawFlag(*app, options->raw);
    app->add_option("FILE", options->files, "файлы протоколов")->type_name(kFileValue);
    return {app, [app, options] { return RunCheck(*app, *options); }, &options->files};
}

}  // namespace kavus::cli
