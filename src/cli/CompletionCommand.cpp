// kavus-cli completion bash|zsh|fish: the shell's completion of kavus-cli, made
// from the commands and options the program itself knows, so that it never
// falls behind them.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"

namespace kavus::cli {

namespace {

// CLI11 hides a subcommand whose group is empty from the help, and the completions follow suit.
// The filter also matters in itself: without one, get_subcommands returns just the commands found
// on the parsed command line.
std::vector<const CLI::App*> VisibleCommands(const CLI::App& program) {
    return program.get_subcommands([](const CLI::App* app) { return !app->get_group().empty(); });
}

// Leaves out pure operands, which have no dashed name to offer.
std::vector<const CLI::Option*> NamedOptions(const CLI::App& app) {
    return app.get_options([](const CLI::Option* o) { return o->nonpositional(); });
}

// CLI11 stores names without their dashes, so they are put back here. Short names come first: the
// folder option gives -f, then --folder.
std::vector<std::string> Names(const CLI::Option& o) {
    std::vector<std::string> names;
    for (const std::string& n : o.get_snames()) names.push_back("-" + n);
    for (const std::string& n : o.get_lnames()) names.push_back("--" + n);
    return names;
}

// A flag expects no items, so --raw gives false, while --folder, which takes one, gives true.
bool TakesValue(const CLI::Option& o) { return o.get_items_expected_max() != 0; }

// The fixed words a value may be ("bash|zsh"), or none.
std::vector<std::string> ValueWords(const CLI::Option& o) {
    // Splits "bash|zsh|fish" at offsets 4 and 8. For the last word find returns npos, min turns
    // that into the length 13, and pos becomes 14, which ends the loop.
    std::vector<std::string> words;
    const std::string type = o.get_type_name();
    // A name without '|' is a mere placeholder such as FILE, and one with '[' is not treated as a
    // word list either.
    if (type.find('|') == std::string::npos || type.find('[') != std::string::npos) return words;
    std::size_t pos = 0;
    while (pos <= type.size()) {
        const std::size_t end = std::min(type.find('|', pos), type.size());
        words.push_back(type.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

// Nothing is quoted here, so a word must hold no space: the shells would split it in two.
std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// What the shell offers for a value or an operand: folders, files, fixed
// words or nothing.
std::string BashValues(const CLI::Option& o) {
    // The whole type name is compared, so an option completes as a folder or file only if its
    // type_name is exactly kDirValue or kFileValue. One typed N or STAMP offers nothing. The "--"
    // in each compgen call keeps a $cur that begins with a dash from being read as an option of
    // compgen.
    const std::string type = o.get_type_name();
    if (type == kDirValue) return "COMPREPLY=($(compgen -d -- \"$cur\"))";
    if (type == kFileValue) return "COMPREPLY=($(compgen -f -- \"$cur\"))";
    if (const auto words = ValueWords(o); !words.empty())
        return "COMPREPLY=($(compgen -W \"" + Join(words) + "\" -- \"$cur\"))";
    return "COMPREPLY=()";
}

// What a command offers once its name is typed: the values of the option
// just typed, its options after a dash, else its operands or the names of
// its own commands. Each line begins with indent.
std::string BashBody(const CLI::App& c, const std::string& indent) {
    std::string words;
    std::string values;
    // Starts as an empty reply, which the names of inner commands replace. An operand in the loop
    // below replaces either, and the last operand wins.
    std::string operands = "COMPREPLY=()";
    std::vector<std::string> inner;
    for (const CLI::App* sub : VisibleCommands(c)) inner.push_back(sub->get_name());
    if (!inner.empty()) operands = "COMPREPLY=($(compgen -W \"" + Join(inner) + "\" -- \"$cur\"))";
    for (const CLI::Option* o : c.get_options()) {
        if (o->get_positional()) {
            operands = BashValues(*o);
            continue;
        }
        words += (words.empty() ? "" : " ") + Join(Names(*o));
        if (TakesValue(*o)) {
            std::string pattern;
            // Both names share one case branch: the folder option gives "-f|--folder) ...; return
            // ;;". Without that return, the dash test after the case would overwrite COMPREPLY.
            for (const std::string& n : Names(*o)) pattern += (pattern.empty() ? "" : "|") + n;
            values += indent + "  " + pattern + ") " + BashValues(*o) + "; return ;;\n";
        }
    }
    // $prev is tested before $cur, so right after an option that takes a value even a word
    // beginning with a dash is completed as that value.
    return indent + "case \"$prev\" in\n" + values + indent + "esac\n" + indent +
           "if [[ \"$cur\" == -* ]]; then\n" + indent + "  COMPREPLY=($(compgen -W \"" + words +
           "\" -- \"$cur\"))\n" + indent + "else\n" + indent + "  " + operands + "\n" + indent + "fi\n";
}

// A command whose name is word number depth: once one of its own commands
// follows, that one offers what it takes.
std::string BashCommand(const CLI::App& c, int depth, const std::string& indent) {
    std::string s;
    const std::vector<const CLI::App*> inner = VisibleCommands(c);
    if (!inner.empty()) {
        // COMP_WORDS[0] is the program, so a command at depth 1 has its own commands' names at
        // word 2. With the cursor on word 2 the test "-gt 2" fails and BashBody offers those
        // names; from word 3 on, the typed name picks the branch.
        const std::string next = std::to_string(depth + 1);
        s += indent + "if [ \"$COMP_CWORD\" -gt " + next + " ]; then\n" + indent + "  case \"${COMP_WORDS[" +
             next + "]}\" in\n";
        // Each branch ends in return, since the body of the outer command follows and would
        // replace the inner one's reply. A name that matches no branch falls through to that body.
        for (const CLI::App* sub : inner)
            s += indent + "    " + sub->get_name() + ")\n" + BashCommand(*sub, depth + 1, indent + "      ") +
                 indent + "      return\n" + indent + "      ;;\n";
        s += indent + "  esac\n" + indent + "fi\n";
    }
    return s + BashBody(c, indent);
}

std::string Bash(const CLI::App& program) {
    std::vector<std::string> commands;
    for (const CLI::App* c : VisibleCommands(program)) commands.push_back(c->get_name());
    std::string top = Join(commands);
    // The program's own options are offered beside the command names, for the first word only.
    for (const CLI::Option* o : NamedOptions(program)) top += " " + Join(Names(*o));

    std::string s =
        "# bash completion for kavus-cli\n"
        "_kavus_cli() {\n"
        "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "  if [ \"$COMP_CWORD\" -le 1 ]; then\n"
        "    COMPREPLY=($(compgen -W \"" +
        top +
        "\" -- \"$cur\"))\n"
        "    return\n"
        "  fi\n"
        "  case \"${COMP_WORDS[1]}\" in\n";
    // Depth 1, because the command's name is COMP_WORDS[1], the word this case looks at.
    for (const CLI::App* c : VisibleCommands(program))
        s += "    " + c->get_name() + ")\n" + BashCommand(*c, 1, "      ") + "      ;;\n";
    // "-o filenames" lets bash treat the replies as file names, so that it adds a slash to folders
    // and escapes spaces.
    s += "  esac\n"
         "}\n"
         "complete -o filenames -F _kavus_cli kavus-cli\n";
    return s;
}

// The first line of a description, without what zsh's specs reserve.
std::string ZshText(const std::string& description) {
    std::string out;
    // Without a line break find returns npos, and substr keeps the whole description.
    for (const char c : description.substr(0, description.find('\n'))) {
        // The result lands inside single quotes, where a quote must close the string, be escaped
        // and open it again. Brackets enclose the description of an _arguments spec and colons
        // separate its fields: "day [D]: now" becomes "day (D)\: now".
        if (c == '[' || c == ']')
            out += c == '[' ? '(' : ')';
        else if (c == '\'')
            out += "'\\''";
        else if (c == ':')
            out += "\\:";
        else
            out += c;
    }
    return out;
}

std::string ZshAction(const CLI::Option& o) {
    const std::string type = o.get_type_name();
    if (type == kDirValue) return "_files -/";
    if (type == kFileValue) return "_files";
    if (const auto words = ValueWords(o); !words.empty()) return "(" + Join(words) + ")";
    // For _arguments a single space as the action means that a value is required but there are no
    // matches to offer.
    return " ";
}

// The commands of an app as _describe takes them.
std::string ZshCommandList(const CLI::App& app, const std::string& indent) {
    // Every level uses the same array name, filled ahead of that level's _describe. An entry is
    // "name:description", so a colon in the description must come escaped from ZshText.
    std::string s = indent + "local -a commands\n" + indent + "commands=(\n";
    for (const CLI::App* c : VisibleCommands(app))
        s += indent + "  '" + c->get_name() + ":" + ZshText(c->get_description()) + "'\n";
    return s + indent + ")\n";
}

// What a command offers, with words[1] its name: its options and operands,
// or, when it has commands of its own, their names and then what the one
// typed offers.
std::string ZshCommand(const CLI::App& c, const std::string& indent) {
    const std::vector<const CLI::App*> inner = VisibleCommands(c);
    if (!inner.empty()) {
        // Dropping the first word and lowering CURRENT together makes the inner command see its
        // own name as words[1], just as this one did. If only one of the two changed, the cursor
        // would point at the wrong word, here and in _arguments.
        std::string s = indent + "if (( CURRENT == 2 )); then\n" + ZshCommandList(c, indent + "  ") + indent +
                        "  _describe 'команда' commands\n" + indent + "  return\n" + indent + "fi\n" +
                        indent + "shift words\n" + indent + "(( CURRENT-- ))\n" + indent +
                        "case $words[1] in\n";
        for (const CLI::App* sub : inner)
            s += indent + "  " + sub->get_name() + ")\n" + ZshCommand(*sub, indent + "    ") + indent +
                 "    ;;\n";
        return s + indent + "esac\n";
    }
    // Each spec brings the backslash and line break in front of itself, so the last one leaves no
    // continuation open and the final newline ends the call.
    std::string s = indent + "_arguments";
    for (const CLI::Option* o : c.get_options()) {
        if (o->get_positional()) {
            // The "*" applies the action to every remaining operand; a FILE operand gives
            // '*:FILE:_files'.
            s += " \\\n" + indent + "  '*:" + o->get_type_name() + ":" + ZshAction(*o) + "'";
            continue;
        }
        // Each name gets a spec of its own: the folder option yields '-f[...]:DIR:_files -/' and
        // the same again for --folder. A flag ends after the bracket, which tells zsh that no
        // value follows.
        for (const std::string& n : Names(*o)) {
            s += " \\\n" + indent + "  '" + n + "[" + ZshText(o->get_description()) + "]";
            // Appended piece by piece: GCC 12 at -O3 takes ":" + a temporary
            // for an overlapping copy (a false -Wrestrict, GCC bug 105329).
            if (TakesValue(*o)) {
                s += ':';
                s += o->get_type_name();
                s += ':';
                s += ZshAction(*o);
            }
            s += "'";
        }
    }
    return s + "\n";
}

std::string Zsh(const CLI::App& program) {
    // compinit reads the first line of a file in fpath to learn which command it completes, so
    // #compdef must stay on top.
    std::string s =
        "#compdef kavus-cli\n"
        "# zsh completion for kavus-cli\n"
        "_kavus-cli() {\n";
    s += ZshCommandList(program, "  ");
    // zsh counts words from 1, so words[1] is the program and CURRENT == 2 is the command's name.
    // The shift below then gives ZshCommand the command as words[1].
    s += "  if (( CURRENT == 2 )); then\n"
         "    _describe 'команда' commands\n"
         "    return\n"
         "  fi\n"
         "  shift words\n"
         "  (( CURRENT-- ))\n"
         "  case $words[1] in\n";
    for (const CLI::App* c : VisibleCommands(program))
        s += "    " + c->get_name() + ")\n" + ZshCommand(*c, "      ") + "      ;;\n";
    // The closing call is needed when the file is autoloaded: the first use runs the file itself,
    // which would otherwise define the function and offer nothing.
    s += "  esac\n"
         "}\n"
         "_kavus-cli \"$@\"\n";
    return s;
}

// A text in fish's single quotes.
std::string FishQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // Within fish's single quotes only the quote and the backslash need escaping: it's becomes
        // 'it\'s'.
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string FishDescription(const std::string& description) {
    return FishQuoted(description.substr(0, description.find('\n')));
}

std::string FishValues(const CLI::Option& o) {
    const std::string type = o.get_type_name();
    // The script turns file completion off for the whole program. "-x" keeps it off and demands a
    // value, while "-r -F" demands a value and turns files back on for this option.
    if (type == kDirValue) return " -x -a '(__fish_complete_directories (commandline -ct))'";
    if (type == kFileValue) return " -r -F";
    if (const auto words = ValueWords(o); !words.empty()) return " -x -a " + FishQuoted(Join(words));
    return " -x";
}

// The lines of one command, path its words after the program's name ("" at
// the top): the names of its own commands, its options and its operands.
void FishCommand(const CLI::App& c, const std::string& path, std::string& lines, std::string& levels) {
    // The condition that limits a line to its command, such as -n '__kavus_cli_at chart stats'.
    // The function joins its arguments with spaces and compares them with the typed path; at the
    // top both are empty.
    const std::string at = " -n " + FishQuoted("__kavus_cli_at" + (path.empty() ? "" : " " + path));
    const std::vector<const CLI::App*> inner = VisibleCommands(c);
    if (!inner.empty()) {
        std::vector<std::string> names;
        for (const CLI::App* sub : inner) {
            names.push_back(sub->get_name());
            lines += "complete -c kavus-cli" + at + " -a " + sub->get_name() + " -d " +
                     FishDescription(sub->get_description()) + "\n";
        }
        // One case of the switch in __kavus_cli_path. A word moves the path on only if it names a
        // command at that level, so options typed in between leave it unchanged. At the top the
        // path becomes $w, deeper it becomes "path $w".
        levels += "            case " + FishQuoted(path) + "\n                contains -- $w " + Join(names) +
                  "; and set path " + (path.empty() ? "$w" : "\"" + path + " $w\"") + "\n";
    }
    for (const CLI::Option* o : c.get_options()) {
        if (o->get_positional()) {
            // "-F" is needed for operands because of the program-wide "-f". A folder operand gets
            // files offered as well.
            if (o->get_type_name() == kFileValue || o->get_type_name() == kDirValue)
                lines += "complete -c kavus-cli" + at + " -F\n";
            else if (const auto words = ValueWords(*o); !words.empty())
                lines += "complete -c kavus-cli" + at + " -a " + FishQuoted(Join(words)) + "\n";
            continue;
        }
        std::string names;
        // fish wants names without dashes, after -s or -l, so CLI11's are used directly instead of
        // through Names.
        for (const std::string& n : o->get_snames()) names += " -s " + n;
        for (const std::string& n : o->get_lnames()) names += " -l " + n;
        lines += "complete -c kavus-cli" + at + names + (TakesValue(*o) ? FishValues(*o) : "") + " -d " +
                 FishDescription(o->get_description()) + "\n";
    }
    // The recursion adds to the same two strings, so after the outermost call they hold the whole
    // tree.
    for (const CLI::App* sub : inner)
        FishCommand(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), lines, levels);
}

std::string Fish(const CLI::App& program) {
    std::string lines;
    std::string levels;
    // Must run before the text is put together: levels goes inside the switch, lines after the
    // functions it calls.
    FishCommand(program, "", lines, levels);
    return "# fish completion for kavus-cli\n"
           "# The commands typed so far, \"chart stats\" for kavus-cli chart stats.\n"
           "function __kavus_cli_path\n"
           "    set -l words (commandline -opc)\n"
           "    set -e words[1]\n"
           "    set -l path ''\n"
           "    for w in $words\n"
           "        switch \"$path\"\n" +
           levels +
           "        end\n"
           "    end\n"
           "    echo $path\n"
           "end\n"
           "function __kavus_cli_at\n"
           "    set -l path (__kavus_cli_path)\n"
           "    test \"$path\" = \"$argv\"\n"
           "end\n"
           "complete -c kavus-cli -f\n" +
           lines;
}

}  // namespace

Command AddCompletion(CLI::App& program) {
    CLI::App* app =
        AddSubcommand(program, "completion",
                      "вывести сценарий дополнения команд для bash, zsh или fish\n\n"
                      "Выводит сценарий дополнения команд kavus-cli для оболочки bash, zsh или\n"
                      "fish.\n"
                      "bash: source <(kavus-cli completion bash)\n"
                      "zsh: kavus-cli completion zsh > ~/.zfunc/_kavus-cli (папка в fpath)\n"
                      "fish: kavus-cli completion fish > ~/.config/fish/completions/kavus-cli.fish",
                      "Коды возврата: 0 - выведено; 2 - неизвестная оболочка.");
    // Shared because the parser writes to the string and the returned function reads it, both
    // after this function has returned.
    auto shell = std::make_shared<std::string>();
    // type_name only labels the operand and feeds ValueWords; it checks nothing, so any word
    // reaches the chain below.
    app->add_option("SHELL", *shell, "оболочка")->type_name("bash|zsh|fish");
    // The scripts are made when the command runs, so commands added after this one are in them
    // too. The program must outlive the returned Command.
    const CLI::App* root = &program;
    return {app,
            [app, shell, root] {
                // A script, not text for a person: LF also on Windows.
                std::string script;
                if (*shell == "bash") {
                    script = Bash(*root);
                } else if (*shell == "zsh") {
                    script = Zsh(*root);
                } else if (*shell == "fish") {
                    script = Fish(*root);
                } else {
                    return UsageError(*app, shell->empty() ? "не задана оболочка (bash, zsh или fish)"
                                                           : "неизвестная оболочка '" + *shell + "'");
                }
                // The casts give every return of the lambda the type int, as UsageError has; with
                // differing types its return type could not be deduced.
                return PutBytes(stdout, script) ? static_cast<int>(kExitOk) : static_cast<int>(kExitFailed);
            },
            nullptr};
}

}  // namespace kavus::cli
