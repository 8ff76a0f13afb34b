// kavus-cli completion bash|zsh: the shell's completion of kavus-cli, made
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

std::vector<const CLI::App*> VisibleCommands(const CLI::App& program) {
    return program.get_subcommands([](const CLI::App* app) { return !app->get_group().empty(); });
}

std::vector<const CLI::Option*> NamedOptions(const CLI::App& app) {
    return app.get_options([](const CLI::Option* o) { return o->nonpositional(); });
}

std::vector<std::string> Names(const CLI::Option& o) {
    std::vector<std::string> names;
    for (const std::string& n : o.get_snames()) names.push_back("-" + n);
    for (const std::string& n : o.get_lnames()) names.push_back("--" + n);
    return names;
}

bool TakesValue(const CLI::Option& o) { return o.get_items_expected_max() != 0; }

// The fixed words a value may be ("bash|zsh"), or none.
std::vector<std::string> ValueWords(const CLI::Option& o) {
    std::vector<std::string> words;
    const std::string type = o.get_type_name();
    if (type.find('|') == std::string::npos || type.find('[') != std::string::npos) return words;
    std::size_t pos = 0;
    while (pos <= type.size()) {
        const std::size_t end = std::min(type.find('|', pos), type.size());
        words.push_back(type.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// What the shell offers for a value or an operand: folders, files, fixed
// words or nothing.
std::string BashValues(const CLI::Option& o) {
    const std::string type = o.get_type_name();
    if (type == kDirValue) return "COMPREPLY=($(compgen -d -- \"$cur\"))";
    if (type == kFileValue) return "COMPREPLY=($(compgen -f -- \"$cur\"))";
    if (const auto words = ValueWords(o); !words.empty())
        return "COMPREPLY=($(compgen -W \"" + Join(words) + "\" -- \"$cur\"))";
    return "COMPREPLY=()";
}

std::string Bash(const CLI::App& program) {
    std::vector<std::string> commands;
    for (const CLI::App* c : VisibleCommands(program)) commands.push_back(c->get_name());
    std::string top = Join(commands);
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
    for (const CLI::App* c : VisibleCommands(program)) {
        std::string words;
        std::string values;
        std::string operands = "COMPREPLY=()";
        // A command with commands of its own offers their names.
        std::vector<std::string> inner;
        for (const CLI::App* sub : VisibleCommands(*c)) inner.push_back(sub->get_name());
        if (!inner.empty()) operands = "COMPREPLY=($(compgen -W \"" + Join(inner) + "\" -- \"$cur\"))";
        for (const CLI::Option* o : c->get_options()) {
            if (o->get_positional()) {
                operands = BashValues(*o);
                continue;
            }
            words += (words.empty() ? "" : " ") + Join(Names(*o));
            if (TakesValue(*o)) {
                std::string pattern;
                for (const std::string& n : Names(*o)) pattern += (pattern.empty() ? "" : "|") + n;
                values += "        " + pattern + ") " + BashValues(*o) + "; return ;;\n";
            }
        }
        s += "    " + c->get_name() +
             ")\n"
             "      case \"$prev\" in\n" +
             values +
             "      esac\n"
             "      if [[ \"$cur\" == -* ]]; then\n"
             "        COMPREPLY=($(compgen -W \"" +
             words +
             "\" -- \"$cur\"))\n"
             "      else\n"
             "        " +
             operands +
             "\n"
             "      fi\n"
             "      ;;\n";
    }
    s += "  esac\n"
         "}\n"
         "complete -o filenames -F _kavus_cli kavus-cli\n";
    return s;
}

// The first line of a description, without what zsh's specs reserve.
std::string ZshText(const std::string& description) {
    std::string out;
    for (const char c : description.substr(0, description.find('\n'))) {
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
    return " ";
}

std::string Zsh(const CLI::App& program) {
    std::string s =
        "#compdef kavus-cli\n"
        "# zsh completion for kavus-cli\n"
        "_kavus-cli() {\n"
        "  local -a commands\n"
        "  commands=(\n";
    for (const CLI::App* c : VisibleCommands(program))
        s += "    '" + c->get_name() + ":" + ZshText(c->get_description()) + "'\n";
    s += "  )\n"
         "  if (( CURRENT == 2 )); then\n"
         "    _describe 'команда' commands\n"
         "    return\n"
         "  fi\n"
         "  shift words\n"
         "  (( CURRENT-- ))\n"
         "  case $words[1] in\n";
    for (const CLI::App* c : VisibleCommands(program)) {
        s += "    " + c->get_name() + ")\n      _arguments";
        for (const CLI::Option* o : c->get_options()) {
            if (o->get_positional()) {
                s += " \\\n        '*:" + o->get_type_name() + ":" + ZshAction(*o) + "'";
                continue;
            }
            for (const std::string& n : Names(*o)) {
                s += " \\\n        '" + n + "[" + ZshText(o->get_description()) + "]";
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
        s += "\n      ;;\n";
    }
    s += "  esac\n"
         "}\n"
         "_kavus-cli \"$@\"\n";
    return s;
}

}  // namespace

Command AddCompletion(CLI::App& program) {
    CLI::App* app = AddSubcommand(program, "completion",
                                  "вывести сценарий дополнения команд для bash или zsh\n\n"
                                  "Выводит сценарий дополнения команд kavus-cli для оболочки bash или zsh.\n"
                                  "bash: source <(kavus-cli completion bash)\n"
                                  "zsh: kavus-cli completion zsh > ~/.zfunc/_kavus-cli (папка в fpath)",
                                  "Коды возврата: 0 - выведено; 2 - неизвестная оболочка.");
    auto shell = std::make_shared<std::string>();
    app->add_option("SHELL", *shell, "оболочка")->type_name("bash|zsh");
    const CLI::App* root = &program;
    return {app,
            [app, shell, root] {
                // A script, not text for a person: LF also on Windows.
                std::string script;
                if (*shell == "bash") {
                    script = Bash(*root);
                } else if (*shell == "zsh") {
                    script = Zsh(*root);
                } else {
                    return UsageError(*app, shell->empty() ? "не задана оболочка (bash или zsh)"
                                                           : "неизвестная оболочка '" + *shell + "'");
                }
                std::fwrite(script.data(), 1, script.size(), stdout);
                return std::fflush(stdout) == 0 ? static_cast<int>(kExitOk) : static_cast<int>(kExitFailed);
            },
            nullptr};
}

}  // namespace kavus::cli
