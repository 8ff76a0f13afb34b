/*
 * Builds the frame of a command on CLI11 and words its messages. A command gets its CLI::App from
 * AddSubcommand, then ties the shared options to variables of its own, which the parser fills
 * later. Once it runs, UsageError and PrintWarning both report through PrintError, which puts the
 * command's path before the text.
 */
#include "cli/Command.h"

#include <cstdio>

#include "cli/CliSupport.h"

namespace kavus::cli {

// Climbs to the root by recursion, so a nested command reads as the program's name, then each
// command down to it.
std::string CommandPath(const CLI::App& app) {
    const CLI::App* parent = app.get_parent();
    return parent ? CommandPath(*parent) + " " + app.get_name() : app.get_name();
}

CLI::App* AddSubcommand(CLI::App& program, const std::string& name, const std::string& description,
                        const std::string& footer) {
    CLI::App* app = program.add_subcommand(name, description);
    // Unknown options are left over rather than refused, so that the
    // program can name them in its own words with the nearest correct one.
    app->allow_extras();
    // Paths are arguments on every system: "/folder/x.wlg" is no Windows option.
    app->allow_windows_style_options(false);
    app->group("Команды");
    app->set_help_flag("-h,--help", "показать эту справку");
    if (!footer.empty()) app->footer(footer);
    return app;
}

// CLI11 keeps a reference to folder and writes it during the parse, so the variable must live
// until then.
CLI::Option* AddFolderOption(CLI::App& app, std::string& folder, const std::string& description) {
    return app.add_option("-f,--folder", folder, description)->type_name(kDirValue);
}

CLI::Option* AddOutOption(CLI::App& app, std::string& out) {
    return app
        .add_option("-o,--out", out, "файл отчёта; существующий файл заменяется; - : стандартный вывод")
        ->type_name(kFileValue);
}

CLI::Option* AddRawFlag(CLI::App& app, bool& raw) {
    return app.add_flag("--raw", raw, "байты Windows-1251 и CR LF, как в протоколе (по умолчанию UTF-8)");
}

CLI::Option* AddQuietFlag(CLI::App& app, bool& quiet) {
    return app.add_flag("-q,--quiet", quiet,
                        "не выводить ошибки чтения протоколов и предупреждения (ошибки самой команды\n"
                        "выводятся)");
}

// Standard output is flushed first, so that on a shared terminal the message follows what was
// already printed.
void PrintError(const CLI::App& app, const std::string& message) {
    (void)FlushStream(stdout);
    PrintText(stderr, CommandPath(app) + ": " + message + "\n");
}

void PrintWarning(const CLI::App& app, const std::string& message) {
    PrintError(app, "предупреждение: " + message);
}

int UsageError(const CLI::App& app, const std::string& problem) {
    PrintError(app, problem);
    PrintText(stderr, "Справка: " + CommandPath(app) + " --help\n");
    return kExitUsage;
}

}  // namespace kavus::cli
