// kavus-cli: the console's protocol checks, panel and reports without windows.

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/Text1251.h"
#endif

#include "cli/CliSupport.h"
#include "cli/Command.h"
#include "cli/Commands.h"
#include "platform/Console.h"
#include "platform/Interruption.h"

namespace kavus::cli {
namespace {

constexpr const char* kProgramFooter =
    "Справка по команде: kavus-cli КОМАНДА --help или kavus-cli help КОМАНДА.\n"
    "Коды возврата: 0 - сделано; 1 - не сделано (файл не записан, в протоколах\n"
    "ошибки, нет протоколов); 2 - ошибка в командной строке или файл не прочитан.";

// The characters of UTF-8 text, as a terminal gives each a column.
std::size_t Columns(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    return n;
}

// Lines of an option or command longer than a terminal of 80 columns are
// broken at a blank, their rest under the description's column.
std::string WrapLines(const std::string& text, std::size_t indent) {
    constexpr std::size_t kWidth = 80;
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        std::size_t offset = 0;  // the indent already written before line
        while (offset + Columns(line) > kWidth) {
            // The last blank that keeps the line within the width, past the
            // names and the indent.
            std::size_t cut = std::string_view::npos;
            std::size_t columns = offset;
            for (std::size_t i = 0; i < line.size() && columns <= kWidth; ++i) {
                if ((static_cast<unsigned char>(line[i]) & 0xC0U) != 0x80U) ++columns;
                if (line[i] == ' ' && columns > indent + 1 && columns <= kWidth + 1) cut = i;
            }
            if (cut == std::string_view::npos) break;
            out.append(line.substr(0, cut));
            out += '\n';
            out.append(indent, ' ');
            line.remove_prefix(cut + 1);
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            offset = indent;
        }
        out.append(line);
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

// The help as Unix tools lay it out: the usage line first, then what the
// command does; the list of commands shows the first line of each.
class HelpFormatter final : public CLI::Formatter {
public:
    std::string make_option(const CLI::Option* opt, bool isPositional) const override {
        return WrapLines(CLI::Formatter::make_option(opt, isPositional), get_column_width());
    }
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        std::string out = make_usage(app, name);
        if (!app->get_description().empty()) out += "\n" + app->get_description() + "\n";
        out += make_positionals(app);
        out += make_groups(app, mode);
        out += make_subcommands(app, mode);
        if (!app->get_footer().empty()) out += "\n" + make_footer(app);
        return out;
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        const std::string& d = sub->get_description();
        std::string line = "  " + sub->get_name();
        line.resize(std::max<std::size_t>(line.size() + 1, get_column_width()), ' ');
        return WrapLines(line + d.substr(0, d.find('\n')), get_column_width()) + "\n";
    }
};

void SetUpProgram(CLI::App& program) {
    // The labels the help is built of, in the language of the console.
    auto formatter = std::make_shared<HelpFormatter>();
    formatter->label("Usage", "Использование");
    formatter->label("OPTIONS", "ПАРАМЕТРЫ");
    formatter->label("SUBCOMMAND", "КОМАНДА");
    formatter->label("SUBCOMMANDS", "КОМАНДА");
    formatter->label("Subcommands", "Команды");
    formatter->label("Positionals", "Аргументы");
    formatter->label("REQUIRED", "(обязательный)");
    formatter->label("Needs", "требует");
    formatter->label("Excludes", "исключает");
    formatter->column_width(26);
    program.formatter(formatter);
    program.option_defaults()->group("Параметры");
    // A repeated option counts as Unix tools count it: the last one holds.
    program.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    program.set_help_flag("-h,--help", "показать эту справку");
    program.set_version_flag("-V,--version", std::string("kavus-cli ") + KAVUS_VERSION, "показать версию");
    program.allow_extras();
    program.allow_windows_style_options(false);
    program.footer(kProgramFooter);
}

// The long name of a left-over argument that looks like an option:
// "--frmo=x" -> "--frmo"; empty when it is not one.
std::string OptionWord(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-' || arg == "-") return {};
    return arg.substr(0, arg.find('='));
}

// The closest of the names, when it is close enough to be a likely typo.
std::string Nearest(const std::string& word, const std::vector<std::string>& names) {
    std::string best;
    std::size_t bestDistance = std::max<std::size_t>(2, word.size() / 3) + 1;
    for (const std::string& name : names) {
        const std::size_t d = EditDistance(word, name);
        if (d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    }
    return best;
}

std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* o : app.get_options()) {
        for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
        for (const std::string& n : o->get_snames()) names.push_back("-" + n);
    }
    return names;
}

std::string WithSuggestion(std::string message, const std::string& nearest) {
    if (!nearest.empty()) message += "; может быть, " + nearest + "?";
    return message;
}

// What the parser left over: unknown options and stray arguments.
int LeftOver(const CLI::App& app, const std::string& arg) {
    const std::string word = OptionWord(arg);
    if (word.empty()) return UsageError(app, "лишний аргумент '" + arg + "'");
    return UsageError(app, WithSuggestion("неизвестный параметр " + word, Nearest(word, OptionNames(app))));
}

// A word where a command of app should be.
int UnknownCommand(const CLI::App& app, const std::string& word) {
    if (!OptionWord(word).empty()) return LeftOver(app, word);
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); }))
        names.push_back(sub->get_name());
    return UsageError(app, WithSuggestion("неизвестная команда '" + word + "'", Nearest(word, names)));
}

// The innermost command given on the command line.
const CLI::App* Deepest(const CLI::App& app) {
    const CLI::App* leaf = &app;
    while (!leaf->get_subcommands().empty()) leaf = leaf->get_subcommands().front();
    return leaf;
}

// The parser's own complaints, in the program's language.
int ParseFailure(const CLI::App& program, const CLI::ParseError& e) {
    const CLI::App* where = Deepest(program);
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        // "--folder: 1 required DIR missing", or too many values for it
        const std::string name = what.substr(0, what.find(':'));
        if (what.find("missing") != std::string::npos)
            return UsageError(*where, "у параметра " + name + " нет значения");
        return UsageError(*where, "слишком много значений " + name);
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr &&
        what.find("subcommand") != std::string::npos) {
        if (const std::vector<std::string> rest = where->remaining(); !rest.empty())
            return UnknownCommand(*where, rest.front());
        return UsageError(*where, "не задана команда");
    }
    return UsageError(*where, "неверная командная строка (" + what + ")");
}

// The exit code once the output is out: output that did not all reach its
// file (a full disk) is a failure whatever the command made of it.
int Finished(const CLI::App& app, int code) {
    const int error = StandardOutputError();
    if (error == 0) return code;
    PrintError(app, "не удалось записать стандартный вывод: " + std::generic_category().message(error));
    return code == kExitOk ? kExitFailed : code;
}

int Run(int argc, char** argv) {
    CLI::App program("kavus-cli: протоколы, панель управления и отчёты консоли KAVUS без окон", "kavus-cli");
    SetUpProgram(program);
    std::vector<Command> commands;
    for (const CommandFactory add : kCommands) commands.push_back(add(program));

    // "kavus-cli help [COMMAND...]", as git and others take it: the help of
    // the command named.
    std::vector<char*> helpArgs;
    if (argc >= 2 && std::strcmp(argv[1], "help") == 0) {
        static char helpFlag[] = "--help";
        helpArgs.assign(argv, argv + argc);
        helpArgs.erase(helpArgs.begin() + 1);
        helpArgs.push_back(helpFlag);
        argc = static_cast<int>(helpArgs.size());
        helpArgs.push_back(nullptr);
        argv = helpArgs.data();
    }

    // Everything after "--" is a file name, whatever it looks like; the
    // parser sees only what comes before.
    int parsed = argc;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            parsed = i;
            break;
        }
    }
    try {
        program.parse(parsed, argv);
    } catch (const CLI::CallForHelp&) {
        // "kavus-cli stts --help": no help of another command for a typo.
        const CLI::App* where = Deepest(program);
        const bool hasCommands =
            !where->get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); }).empty();
        if (const std::vector<std::string> rest = where->remaining(); hasCommands && !rest.empty())
            return UnknownCommand(*where, rest.front());
        PrintText(stdout, program.help());
        return Finished(*Deepest(program), kExitOk);
    } catch (const CLI::CallForAllHelp&) {
        PrintText(stdout, program.help("", CLI::AppFormatMode::All));
        return Finished(program, kExitOk);
    } catch (const CLI::CallForVersion& e) {
        PrintText(stdout, std::string(e.what()) + "\n");
        return Finished(program, kExitOk);
    } catch (const CLI::ParseError& e) {
        return ParseFailure(program, e);
    }

    for (Command& c : commands) {
        if (!c.app->parsed()) continue;
        // A command with commands of its own (chart stats): the innermost
        // one that was given names what is left over.
        const CLI::App* leaf = Deepest(*c.app);
        for (const CLI::App* level = leaf; level != nullptr && level != &program; level = level->get_parent())
            if (const std::vector<std::string> rest = level->remaining(); !rest.empty())
                return LeftOver(*leaf, rest.front());
        if (parsed < argc - 1) {
            if (c.operands == nullptr) return LeftOver(*c.app, argv[parsed + 1]);
            c.operands->insert(c.operands->end(), argv + parsed + 1, argv + argc);
        }
        return Finished(*c.app, c.run());
    }
    if (const std::vector<std::string> rest = program.remaining(); !rest.empty())
        return UnknownCommand(program, rest.front());
    PrintText(stderr, program.help());
    return kExitUsage;
}

}  // namespace
}  // namespace kavus::cli

int main(int argc, char** argv) {
#ifdef _WIN32
    // Texts go out byte for byte, CR LF as it is: a stream in text mode would
    // make every line end CR CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A protocol read from standard input keeps its CR LF.
    _setmode(_fileno(stdin), _O_BINARY);
    // The arguments in Windows-1251, as every path of the program is, from
    // the wide command line: argv is in the ANSI code page, which is another
    // one outside Russia and would turn Cyrillic folder names into '?'.
    std::vector<std::string> args;
    std::vector<char*> argvCp1251;
    int wideCount = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wideCount)) {
        for (int i = 0; i < wideCount; ++i) {
            const std::wstring_view arg(wide[i]);
            args.push_back(kavus::Utf16ToCp1251(std::u16string(arg.begin(), arg.end())));
        }
        LocalFree(wide);
        for (auto& a : args) argvCp1251.push_back(a.data());
        argvCp1251.push_back(nullptr);
        argc = wideCount;
        argv = argvCp1251.data();
    }
#endif
    kavus::UseUtf8Console();
#ifdef LC_MESSAGES
    // The system's reasons for a failure (strerror) in the user's language;
    // numbers and dates keep the C locale's form.
    std::setlocale(LC_MESSAGES, "");
#endif
    // Before any thread starts: an interrupted report leaves no half-written
    // file under its name.
    kavus::RemoveUnfinishedOnInterruption();
    return kavus::cli::Run(argc, argv);
}
