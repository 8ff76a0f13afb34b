// kavus-cli manpage: the manual page kavus-cli(1), made from the commands and
// options the program itself knows. The build runs it to make the installed
// page; it is not listed in the help.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"

namespace kavus::cli {

namespace {

// Text for roff: backslashes and hyphens escaped, no line starting with a
// control character.
std::string Roff(const std::string& text) {
    std::string out;
    // The start of the text counts as the start of a line, so a leading dot gets \& even where a
    // caller puts the text mid-line; there the escape prints nothing. The prefix is added before
    // the character itself: ".wlg -f" becomes "\&.wlg \-f".
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

// Joins the short names, then the long ones, in bold and puts the value's type in italics. Names o
// and out with type FILE give \fB\-o\fR, \fB\-\-out\fR \fIFILE\fR. The font switches are added
// outside Roff, which would turn their backslashes into printed ones.
std::string OptionLabel(const CLI::Option& o) {
    std::string label;
    for (const std::string& n : o.get_snames())
        label += (label.empty() ? "" : ", ") + ("\\fB\\-" + n + "\\fR");
    for (const std::string& n : o.get_lnames())
        label += (label.empty() ? "" : ", ") + ("\\fB" + Roff("--" + n) + "\\fR");
    // A flag takes no value, so its label ends after the names.
    if (o.get_items_expected_max() != 0) label += " \\fI" + Roff(o.get_type_name()) + "\\fR";
    return label;
}

std::string OptionText(const CLI::Option& o) {
    std::string text = o.get_description();
    // The default is joined on before Roff runs, so that hyphens in it are escaped too. An option
    // without a recorded default gets its description alone.
    if (!o.get_default_str().empty()) text += " (по умолчанию: " + o.get_default_str() + ")";
    return Roff(text);
}

// A command with an empty group is left out, which is how the manpage command, given such a group
// in AddManPage, stays off its own page.
std::vector<const CLI::App*> Visible(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App* a) { return !a->get_group().empty(); });
}

// A command's section, then those of the commands it has (chart stats).
void CommandSection(const CLI::App& c, const std::string& prefix, std::string& s) {
    // The path grows by one name per level and is handed down as the next prefix, so a nested
    // command shows the full words to type.
    const std::string path = prefix + " " + c.get_name();
    std::string synopsis = path + " [ПАРАМЕТРЫ]";
    // Positional arguments appear here and not among the .TP entries below. The dots mark an
    // argument that takes more than one value.
    for (const CLI::Option* o : c.get_options([](const CLI::Option* x) { return x->get_positional(); }))
        synopsis += " " + o->get_type_name() + (o->get_items_expected_max() > 1 ? "..." : "");
    if (!Visible(c).empty()) synopsis += " КОМАНДА";
    // The quotes make the whole synopsis one argument of .SS although it contains spaces.
    s += ".SS \"" + Roff(synopsis) + "\"\n" + Roff(c.get_description()) + "\n";
    for (const CLI::Option* o : c.get_options()) {
        if (o->get_positional()) continue;
        s += ".TP\n" + OptionLabel(*o) + "\n" + OptionText(*o) + "\n";
    }
    if (!c.get_footer().empty()) s += ".PP\n" + Roff(c.get_footer()) + "\n";
    // Nested commands come last, after this command's options and footer, so that those stay under
    // their own heading.
    for (const CLI::App* sub : Visible(c)) CommandSection(*sub, path, s);
}

std::string ManPage(const CLI::App& program) {
    std::string s = ".TH KAVUS\\-CLI 1 \"\" \"kavus " KAVUS_VERSION "\" \"Команды пользователя\"\n";
    // The summary is the program's description after its first colon; the 2 skips the colon and
    // the space behind it. The description has to keep that "name: text" form.
    s += ".SH ИМЯ\nkavus\\-cli \\- " +
         Roff(program.get_description().substr(program.get_description().find(':') + 2)) + "\n";
    s += ".SH СИНТАКСИС\n.B kavus\\-cli\n.I КОМАНДА\n[\\fIПАРАМЕТРЫ\\fR]\n.br\n.B kavus\\-cli\n"
         "\\fB\\-\\-version\\fR | \\fB\\-\\-help\\fR\n";
    s += ".SH ОПИСАНИЕ\nВсё, что консоль KAVUS делает с папкой протоколов, без окон: проверка и "
         "перезапись протоколов, панель управления, два отчёта и папки протоколов для показа.\n"
         "Тексты программы выводятся в UTF\\-8; тексты протоколов с \\fB\\-\\-raw\\fR \\- "
         "байтами Windows\\-1251, как в протоколе.\n";
    s += ".SH ПАРАМЕТРЫ\n";
    for (const CLI::Option* o : program.get_options())
        s += ".TP\n" + OptionLabel(*o) + "\n" + OptionText(*o) + "\n";
    s += ".SH КОМАНДЫ\n";
    for (const CLI::App* c : Visible(program)) CommandSection(*c, "kavus-cli", s);
    // The footer's first line is dropped because the .SH line takes its place as heading. In a
    // footer of one line, find gives npos, npos + 1 wraps to 0 and the whole text is kept.
    s += ".SH \"КОДЫ ВОЗВРАТА\"\n" + Roff(program.get_footer().substr(program.get_footer().find('\n') + 1)) +
         "\n";
    s += ".PP\nСтандартный вывод, который не удалось записать (полный диск), \\- ошибка с причиной и код 1.\n"
         "Когда читатель канала уходит (| head), программа молча завершается сигналом SIGPIPE (код 141\n"
         "в оболочке), как и другие программы оболочки. Прерывание (Ctrl\\-C, SIGTERM, SIGHUP) во время\n"
         "записи отчёта или рисунка удаляет недописанный файл и временные файлы рядом с ним (в Windows\n"
         "недописанный файл остаётся).\n";
    s += ".SH ОКРУЖЕНИЕ\n"
         ".TP\n.B KAVUS_THREADS\nчисло потоков отчётов (по умолчанию \\- по одному на ядро)\n"
         ".TP\n.B KAVUS_CACHE_DIR\nпапка кэша отчётов (по умолчанию \\- $XDG_CACHE_HOME/kavus или "
         "~/.cache/kavus)\n"
         ".TP\n.B TZ\nчасовой пояс местного времени протоколов, дат командной строки и отчётов\n"
         ".TP\n.B TMPDIR\nпапка временных файлов книги Excel (\\-\\-format xlsx)\n"
         ".TP\n.B XDG_DATA_HOME\nв ней папка данных консоли (kavus) для журнала правок, если не задан "
         "\\-\\-data\n";
    // Between .nf and .fi roff keeps the line breaks, so each example stays on a line of its own.
    s += ".SH ПРИМЕРЫ\n.nf\n"
         "kavus\\-cli generate \\-f demo \\-\\-users 40 \\-\\-days 30\n"
         "kavus\\-cli panel \\-f demo \\-\\-sort 1\\-\n"
         "kavus\\-cli stats \\-f demo \\-\\-from 2024\\-03\\-01 \\-\\-to 2024\\-03\\-31 \\-o \\- | less\n"
         "kavus\\-cli check demo/*.wlg\n"
         "source <(kavus\\-cli completion bash)\n"
         ".fi\n";
    s += ".SH \"СМ. ТАКЖЕ\"\n.BR kavus (1)\n";
    return s;
}

}  // namespace

Command AddManPage(CLI::App& program) {
    CLI::App* app =
        AddSubcommand(program, "manpage", "Выводит страницу руководства kavus-cli(1) в формате roff.");
    // The empty group keeps the command out of the help and is also what Visible tests.
    app->group("");
    // The page is made when the command runs, so it includes commands added to the program after
    // this call. Only a pointer is captured: the program must outlive the returned Command.
    const CLI::App* root = &program;
    return {app,
            [root] {
                const std::string page = ManPage(*root);
                return PutBytes(stdout, page) ? static_cast<int>(kExitOk) : static_cast<int>(kExitFailed);
            },
            nullptr};
}

}  // namespace kavus::cli
