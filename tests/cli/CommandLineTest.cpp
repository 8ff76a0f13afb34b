// kavus-cli's command line as a whole: option forms, messages, exit codes,
// standard output as the report file, and the texts made from the option
// definitions (completion, manual page).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/CliRun.h"
#include "common/Files.h"
#include "common/TempDir.h"

namespace kavus {
namespace {

using test::CliRun;
using test::RunCliLine;
using test::ShellQuoted;

const std::string kData = KAVUS_TEST_DATA_DIR;
const std::string kPanelFolder = kData + "/panel/folder";
const std::string kReportFolder = kData + "/reports/stats_example";

// The report's bytes after its first line, which holds the time it was made.
std::string AfterCreationLine(const std::string& report) {
    const std::size_t end = report.find("\r\n");
    return end == std::string::npos ? std::string() : report.substr(end);
}

TEST(CommandLine, FormsMessagesAndExitCodes) {
    test::TempDir dir;
    const std::string out = ShellQuoted(dir.File("r.csv"));
    const std::string stats = "stats -f " + ShellQuoted(kReportFolder) + " ";
    const std::string period = "--from 2024-03-01 --to 2024-03-05 ";
    const std::string panel = "panel --now 20240305120000 ";
    // A folder with a line the reader refuses and activities over an hour.
    const std::string quiet = "stats -f " + ShellQuoted(kPanelFolder) + " " + period + "--warn-hours 1 -o - ";
    const std::string protocol = dir.File("p.wlg");
    const std::string protocolBytes = "1;20240305090000;Ann;Alpha;Design;3;\r\n";
    test::WriteBytes(protocol, protocolBytes);
    const std::string bad = dir.Write("bad.wlg", protocolBytes + "x;y;\r\n");
    struct Case {
        const char* name;
        std::string arguments;
        int exitCode;
        std::string inErr;  // a piece of standard error; empty: it must be empty
    };
    const std::vector<Case> cases = {
        {"version", "--version", 0, ""},
        {"short version", "-V", 0, ""},
        {"help", "--help", 0, ""},
        {"help as a command", "help", 0, ""},
        {"help of a command as a command", "help chart stats", 0, ""},
        {"help of a command that is not", "help stts", 2,
         "kavus-cli: неизвестная команда 'stts'; может быть, stats?"},
        {"no command", "", 2, "Использование: kavus-cli"},
        {"typo in the command", "stts", 2, "kavus-cli: неизвестная команда 'stts'; может быть, stats?"},
        {"unknown program option", "--frob", 2, "kavus-cli: неизвестный параметр --frob"},
        {"--opt=value", "panel --folder=" + kPanelFolder + " --now=20240305120000", 0, ""},
        {"a clock on a day the month lacks", "panel --folder=" + kPanelFolder + " --now=20230229120000", 2,
         "--now: нужно местное время ГГГГММДДччммсс, а не '20230229120000'"},
        {"a clock on a leap day", "panel --folder=" + kPanelFolder + " --now=20240229120000", 0, ""},
        {"short folder", panel + "-f " + kPanelFolder, 0, ""},
        {"short folder, value attached", panel + "-f" + kPanelFolder, 0, ""},
        {"the last of a repeated option holds", panel + "-f /no/such -f " + kPanelFolder, 0, ""},
        {"typo in an option", stats + "--frmo 2024-03-01 --to 2024-03-05 -o " + out, 2,
         "kavus-cli stats: неизвестный параметр --frmo; может быть, --from?\nСправка: kavus-cli stats "
         "--help\n"},
        {"typo with a value attached", stats + period + "--ouf=x.csv", 2,
         "неизвестный параметр --ouf; может быть, --out?"},
        {"nothing near", stats + period + "-o " + out + " --colour", 2, "неизвестный параметр --colour\n"},
        {"stray argument", stats + period + "-o " + out + " extra", 2, "лишний аргумент 'extra'"},
        {"option without its value", stats + period + "-o", 2, "у параметра --out нет значения"},
        {"period backwards", stats + "--from 2024-03-05 --to 2024-03-01 -o " + out, 2,
         "начало периода (--from 2024-03-05) позже его конца (--to 2024-03-01)"},
        {"a day the month lacks", stats + "--from 2023-02-29 --to 2024-03-01 -o " + out, 2,
         "--from: нужна дата ГГГГ-ММ-ДД, а не '2023-02-29'"},
        {"a day before the clock's range", stats + "--from 1969-12-31 --to 2024-03-01 -o " + out, 2,
         "--from: дата 1969-12-31 вне допустимых дат"},
        {"a day after it", stats + "--from 2024-03-01 --to 3002-01-01 -o " + out, 2,
         "--to: дата 3002-01-01 вне допустимых дат"},
        {"negative hours", stats + period + "--warn-hours -1 -o " + out, 2,
         "--warn-hours: нужно целое число часов от 0 до 720, а не '-1'"},
        {"absurd hours", stats + period + "--warn-hours 721 -o " + out, 2, "от 0 до 720"},
        {"longest limit", stats + period + "--warn-hours 720 -o " + out, 0, ""},
        {"negative minutes", panel + "-f " + kPanelFolder + " --silence -1", 2,
         "--silence: нужно число минут от 0 до 10080"},
        {"absurd minutes", panel + "-f " + kPanelFolder + " --silence 100000", 2, "от 0 до 10080"},
        {"user nobody is", stats + period + "--user Никто -o " + out, 0,
         "kavus-cli stats: предупреждение: --user: в протоколах нет пользователя 'Никто', отчёт будет "
         "пустым\n"},
        {"a name the protocols' code page cannot hold", stats + period + "--user 'A😀' -o " + out, 2,
         "--user: в 'A😀' есть знаки, которых нет в кодировке протоколов (Windows-1251)"},
        {"the same in a filter of the consolidated report",
         "consolidated -f " + ShellQuoted(kReportFolder) + " " + period + "--project '中' -o " + out, 2,
         "--project: в '中' есть знаки"},
        {"a name the code page holds", stats + period + "--user '€' -o " + out, 0,
         "в протоколах нет пользователя '€'"},
        {"project and task nobody has",
         "consolidated -f " + ShellQuoted(kReportFolder) + " " + period + "--project Main --task Нет -o " +
             out,
         0, "kavus-cli consolidated: предупреждение: --task: в протоколах нет задачи 'Нет'"},
        {"output folder missing", stats + period + "-o " + ShellQuoted(dir.File("no/r.csv")), 1,
         "kavus-cli stats: не удалось создать файл '" + dir.File("no/r.csv") + "': папки '" + dir.File("no") +
             "' нет\n"},
        {"output is a folder", stats + period + "-o " + ShellQuoted(dir.Root()), 1,
         "kavus-cli stats: не удалось создать файл '" + dir.Root() + "': "},
        {"report named as a protocol", stats + period + "-o " + ShellQuoted(protocol), 2,
         "--out: '" + protocol + "' - имя протокола (*.wlg)"},
        {"as Windows reads the name", stats + period + "-o " + ShellQuoted(dir.File("r.WLG. ")), 2,
         "имя протокола (*.wlg)"},
        {"picture named as a protocol",
         "timeline -f " + ShellQuoted(kReportFolder) + " --date 2024-03-05 -o " +
             ShellQuoted(dir.File("t.wlg")),
         2, "имя протокола (*.wlg)"},
        {"chart named as a protocol", "chart " + stats + period + "-o " + ShellQuoted(dir.File("c.wlg")), 2,
         "имя протокола (*.wlg)"},
        {"picture into a missing folder",
         "timeline -f " + ShellQuoted(kReportFolder) + " --date 2024-03-05 -o " +
             ShellQuoted(dir.File("no/t.svg")),
         1,
         "kavus-cli timeline: не удалось создать файл '" + dir.File("no/t.svg") + "': папки '" +
             dir.File("no") + "' нет\n"},
        {"read errors and warnings", quiet, 0, "неверный формат строки: недостаточно полей [x;y;]"},
        {"the same, quiet", quiet + "-q", 0, ""},
        {"quiet in its long form, a filter that names nobody", quiet + "--quiet --user Никто", 0, ""},
        {"quiet keeps the command's own errors", quiet + "-q -o " + ShellQuoted(dir.File("no/r.csv")), 1,
         "не удалось создать файл '" + dir.File("no/r.csv") + "': папки '" + dir.File("no") + "' нет\n"},
        {"file named like an option", "check -- --raw", 2, "Не удалось открыть файл --raw\n"},
        {"a protocol on standard input", "check - <" + ShellQuoted(protocol), 0, ""},
        {"its bad lines, under the name -", "check - <" + ShellQuoted(bad), 1,
         "-\nВ связи с внештатным завершением программы"},
        {"standard input twice", "check - - </dev/null", 2,
         "стандартный ввод (-) можно прочитать только один раз"},
        {"unknown shell", "completion tcsh", 2, "неизвестная оболочка 'tcsh'"},
        {"typo in an inner command", "chart stts", 2,
         "kavus-cli chart: неизвестная команда 'stts'; может быть, stats?"},
        {"inner command missing", "chart", 2, "kavus-cli chart: не задана команда"},
        {"typo in an option of an inner command", "chart " + stats + period + "--frmo 1 -o -", 2,
         "kavus-cli chart stats: неизвестный параметр --frmo; может быть, --from?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = RunCliLine(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.inErr.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
        // The program's own texts end their lines as the platform does.
        EXPECT_EQ(r.err.find('\r'), std::string::npos);
    }

    EXPECT_EQ(test::ReadBytes(protocol), protocolBytes);
    // Standard input is read as the file itself would be, CR LF included.
    EXPECT_EQ(RunCliLine("check --raw - <" + ShellQuoted(bad)).out,
              RunCliLine("check --raw " + ShellQuoted(bad)).out);

    // A folder the user may not write to (root may write anywhere).
    if (::geteuid() != 0) {
        const std::string locked = dir.File("locked");
        std::filesystem::create_directory(locked);
        std::filesystem::permissions(locked,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        const CliRun r = RunCliLine(stats + period + "-o " + ShellQuoted(locked + "/r.csv"));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("не удалось создать файл '" + locked + "/r.csv': "), std::string::npos) << r.err;
        std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    }

    const CliRun version = RunCliLine("--version");
    EXPECT_EQ(version.out, std::string("kavus-cli ") + KAVUS_VERSION + "\n");
    const CliRun help = RunCliLine("--help");
    EXPECT_EQ(help.out.rfind("Использование: kavus-cli [ПАРАМЕТРЫ] [КОМАНДА]\n", 0), 0u) << help.out;
    EXPECT_EQ(RunCliLine("help").out, help.out);
    EXPECT_EQ(RunCliLine("help chart stats").out, RunCliLine("chart stats --help").out);
    EXPECT_NE(help.out.find("Коды возврата: 0 - сделано"), std::string::npos);
}

TEST(CommandLine, HelpOfEveryCommandShowsTheDefaults) {
    const struct {
        const char* command;
        const char* defaultShown;
    } cases[] = {
        {"panel", "--silence MINUTES=0"}, {"panel", "--sort COLUMN[+|-]=0+"},
        {"stats", "--warn-hours N=0"},    {"consolidated", "--fields LIST=date,user,project,task"},
        {"generate", "--seed S=1"},       {"generate", "--threads T=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaultShown);
        const CliRun r = RunCliLine(std::string(c.command) + " --help");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.rfind(std::string("Использование: kavus-cli ") + c.command, 0), 0u) << r.out;
        EXPECT_NE(r.out.find(c.defaultShown), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Коды возврата:"), std::string::npos) << r.out;
    }
}

// Every help fits a terminal of 80 columns: long descriptions go on under
// their column instead of running over the edge.
TEST(CommandLine, EveryHelpFitsEightyColumns) {
    for (const char* command :
         {"", "check", "rewrite", "panel", "stats", "consolidated", "generate", "timeline", "chart",
          "chart stats", "chart consolidated", "history", "completion"}) {
        SCOPED_TRACE(command);
        const CliRun r = RunCliLine(std::string(command) + " --help");
        ASSERT_EQ(r.exitCode, 0);
        std::size_t columns = 0;
        for (const char c : r.out) {
            if (c == '\n') {
                columns = 0;
            } else if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
                EXPECT_LT(columns++, 80u) << r.out;
                if (columns > 80) break;
            }
        }
    }
}

TEST(CommandLine, DashOutWritesTheReportToStandardOutput) {
    test::TempDir dir;
    for (const char* command : {"stats", "consolidated"}) {
        SCOPED_TRACE(command);
        const std::string common = std::string(command) + " -f " + ShellQuoted(kReportFolder) +
                                   " --from 2024-03-01 --to 2024-03-05 ";
        const CliRun toFile = RunCliLine(common + "--out " + ShellQuoted(dir.File("r.csv")));
        ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
        for (const char* form : {"-o -", "--out -", "--out=-"}) {
            SCOPED_TRACE(form);
            const CliRun toStdout = RunCliLine(common + form);
            EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err;
            EXPECT_EQ(toStdout.err, "");
            const std::string file = test::ReadBytes(dir.File("r.csv"));
            ASSERT_FALSE(file.empty());
            // The same Windows-1251 bytes, CR LF included, as in the file.
            EXPECT_EQ(AfterCreationLine(toStdout.out), AfterCreationLine(file));
        }
    }
    EXPECT_FALSE(std::filesystem::exists("-"));
}

// The words bash offers after the words typed so far.
std::string Complete(const std::string& script, const std::string& words) {
    const std::string line = "source " + ShellQuoted(script) + "; COMP_WORDS=(kavus-cli " + words +
                             "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kavus_cli; echo \"${COMPREPLY[*]}\"";
    test::TempDir dir;
    const std::string out = dir.File("out");
    const int status = std::system(("bash -c " + ShellQuoted(line) + " >" + ShellQuoted(out)).c_str());
    EXPECT_EQ(status, 0);
    std::string words_ = test::ReadBytes(out);
    if (!words_.empty() && words_.back() == '\n') words_.pop_back();
    return words_;
}

TEST(CommandLine, BashCompletionKnowsCommandsOptionsAndValues) {
    test::TempDir dir;
    const CliRun bash = RunCliLine("completion bash");
    ASSERT_EQ(bash.exitCode, 0);
    const std::string script = dir.Write("kavus-cli.bash", bash.out);
    test::TempDir folder;
    folder.Write("a.wlg", "");
    const struct {
        std::string words;
        std::string offered;
    } cases[] = {
        {"st", "stats"},
        {"co", "consolidated completion"},
        {"stats --f", "--folder --from --format"},
        {"consolidated --fi", "--fields"},
        {"completion \"\"", "bash zsh fish"},
        {"chart \"\"", "stats consolidated"},
        {"chart stats --fo", "--folder --format"},
        {"chart consolidated --format \"\"", "csv xlsx"},
        {"chart stats --folder x \"\"", ""},
        {"panel -f " + folder.Path(), ""},  // folders only, and it holds none
        {"check " + folder.Path(), folder.File("a.wlg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(Complete(script, c.words), c.offered);
    }
}

// What zsh's own completion offers after "kavus-cli WORDS" and a Tab, with
// the script as the function _kavus-cli of a folder on fpath: sorted, each
// once, space-separated.
std::string ZshComplete(const std::string& folder, const std::string& words) {
    const std::string driver = std::string(KAVUS_TEST_COMMON_DIR) + "/zsh_complete.zsh";
    test::TempDir dir;
    const std::string out = dir.File("out");
    const int status = std::system(("zsh -f " + ShellQuoted(driver) + " " + ShellQuoted(folder) + " " +
                                    ShellQuoted(words) + " | sort -u >" + ShellQuoted(out))
                                       .c_str());
    EXPECT_EQ(status, 0);
    std::string offered;
    for (char c : test::ReadBytes(out)) offered += c == '\n' ? ' ' : c;
    if (!offered.empty()) offered.pop_back();
    return offered;
}

// What a shell offers after some words typed.
struct Offer {
    std::string words;
    std::string offered;
};

// The commands, options and values that zsh and fish both offer, sorted.
std::vector<Offer> OffersOfEveryShell() {
    return {
        {"st", "stats"},
        {"co", "completion consolidated"},
        {"stats --f", "--folder --format --from"},
        {"stats --format ", "csv xlsx"},
        {"consolidated --fi", "--fields"},
        {"completion ", "bash fish zsh"},
        {"chart ", "consolidated stats"},
        {"chart stats --fo", "--folder --format"},
    };
}

// The zsh script run by a real zsh through its completion system.
TEST(CommandLine, ZshCompletionOffersCommandsOptionsAndValuesInZsh) {
    if (std::system("command -v zsh >/dev/null 2>&1") != 0) GTEST_SKIP() << "zsh is not installed";
    test::TempDir functions;
    const CliRun zsh = RunCliLine("completion zsh");
    ASSERT_EQ(zsh.exitCode, 0);
    EXPECT_EQ(zsh.out.rfind("#compdef kavus-cli\n", 0), 0u);
    functions.Write("_kavus-cli", zsh.out);
    test::TempDir folder;
    folder.Write("a.wlg", "");
    std::filesystem::create_directory(folder.File("sub"));
    std::vector<Offer> cases = OffersOfEveryShell();
    cases.insert(cases.end(), {
                                  {"rewrite --d", "--data"},
                                  {"panel -f " + folder.Path(), "sub"},  // folders only
                                  {"check " + folder.Path(), "a.wlg sub"},
                              });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(ZshComplete(functions.Path(), c.words), c.offered);
    }
}

// What fish offers after "kavus-cli WORDS" with the script loaded: the
// candidates without their descriptions, sorted, space-separated.
std::string FishComplete(const std::string& script, const std::string& words) {
    test::TempDir dir;
    const std::string out = dir.File("out");
    const std::string line = "source " + ShellQuoted(script) + "; complete -C \"kavus-cli " + words + "\"";
    const int status = std::system(
        ("fish --no-config -c " + ShellQuoted(line) + " | cut -f1 | sort >" + ShellQuoted(out)).c_str());
    EXPECT_EQ(status, 0);
    std::string offered;
    for (char c : test::ReadBytes(out)) offered += c == '\n' ? ' ' : c;
    if (!offered.empty()) offered.pop_back();
    return offered;
}

TEST(CommandLine, FishCompletionOffersCommandsOptionsAndValuesInFish) {
    if (std::system("command -v fish >/dev/null 2>&1") != 0) GTEST_SKIP() << "fish is not installed";
    test::TempDir dir;
    const CliRun fish = RunCliLine("completion fish");
    ASSERT_EQ(fish.exitCode, 0);
    const std::string script = dir.Write("kavus-cli.fish", fish.out);
    test::TempDir folder;
    folder.Write("a.wlg", "");
    std::filesystem::create_directory(folder.File("sub"));
    std::vector<Offer> cases = OffersOfEveryShell();
    cases.insert(cases.end(),
                 {
                     {"chart stats --folder x ", ""},
                     {"stats -",
                      "--folder --format --from --help --no-cache --now --out --period --quiet --to --user "
                      "--warn-hours -f -h -o -q"},
                     {"panel -f " + folder.Path(), folder.File("sub") + "/"},  // folders only
                     {"check " + folder.Path(), folder.File("a.wlg") + " " + folder.File("sub") + "/"},
                 });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(FishComplete(script, c.words), c.offered);
    }
}

// The option names a help text lists: "-f,--folder DIR" gives -f and --folder.
std::set<std::string> HelpOptions(const std::string& help) {
    std::set<std::string> names;
    const std::regex option(R"((?:^|\n)  (-[-a-zA-Z]+)(?:,(--[-a-z]+))?)");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator();
         ++it) {
        names.insert((*it)[1]);
        if ((*it)[2].matched) names.insert((*it)[2]);
    }
    return names;
}

std::string RoffName(const std::string& option) {
    std::string out;
    for (const char c : option) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

TEST(CommandLine, ManualPagesNameWhatTheHelpNames) {
    const CliRun page = RunCliLine("manpage");
    ASSERT_EQ(page.exitCode, 0);
    ASSERT_EQ(page.out.rfind(".TH KAVUS\\-CLI 1 ", 0), 0u);
    const CliRun help = RunCliLine("--help");
    const std::regex command(R"(\n  ([a-z]+) +\S)");
    std::vector<std::string> commands;
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), command);
         it != std::sregex_iterator(); ++it)
        commands.push_back((*it)[1]);
    ASSERT_GE(commands.size(), 7u);
    for (const std::string& c : commands) {
        SCOPED_TRACE(c);
        EXPECT_NE(page.out.find(".SS \"kavus\\-cli " + c + " "), std::string::npos);
        const CliRun commandHelp = RunCliLine(c + " --help");
        const std::set<std::string> options = HelpOptions(commandHelp.out);
        EXPECT_FALSE(options.empty());
        // Every option of the command, in the command's own section.
        const std::size_t section = page.out.find(".SS \"kavus\\-cli " + c + " ");
        const std::size_t next = page.out.find(".SS", section + 1);
        const std::string text = page.out.substr(section, next - section);
        for (const std::string& o : options)
            EXPECT_NE(text.find("\\fB" + RoffName(o) + "\\fR"), std::string::npos) << o;
    }

#ifdef KAVUS_APP_PATH
    // The console's page is written by hand: it must know every option the
    // console's help names, and the console must answer --version.
    const std::string consolePage = test::ReadBytes(std::string(KAVUS_MAN_DIR) + "/kavus.1");
    ASSERT_FALSE(consolePage.empty());
    test::TempDir dir;
    const std::string out = dir.File("out");
    const std::string app = ShellQuoted(KAVUS_APP_PATH);
    ASSERT_EQ(std::system((app + " --help >" + ShellQuoted(out) + " 2>&1").c_str()), 0);
    const std::set<std::string> consoleOptions = HelpOptions(test::ReadBytes(out));
    EXPECT_GE(consoleOptions.size(), 2u);
    for (const std::string& o : consoleOptions)
        EXPECT_NE(consolePage.find("\\fB" + RoffName(o) + "\\fR"), std::string::npos) << o;
    ASSERT_EQ(std::system((app + " --version >" + ShellQuoted(out) + " 2>&1").c_str()), 0);
    EXPECT_EQ(test::ReadBytes(out), std::string("kavus ") + KAVUS_VERSION + "\n");
#endif
}

}  // namespace
}  // namespace kavus
