#pragma once

// What needs a person: message boxes, the long-text window, the save-as
// dialog, the folder chooser and the shell's "open". The console implements
// these with windows; tests and the command-line tool script them. All texts
// are Windows-1251; paths are in the file system's encoding.

#include <string>

namespace kavus {

enum class MessageIcon { None, Error, Warning, Question, Information };
enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Yes, No, Cancel };

struct SaveAsRequest {
    std::string initialName;       // Windows-1251, e.g. the report's default file name
    std::string defaultExtension;  // "csv": added when the typed name has none
    // The choices of the file-type filter, as "text|pattern" pairs.
    std::string filterText;  // "Файлы CSV (*.csv)|*.csv|Все файлы (*.*)|*.*||" in Windows-1251
    bool confirmOverwrite = true;
    // The folder the dialog opens in, in the file system's encoding; empty:
    // the dialog's own choice.
    std::string initialFolder;
};

class Prompts {
public:
    virtual ~Prompts() = default;
    // A message box with the application's name as caption.
    virtual MessageAnswer ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) = 0;
    // The long-text window: the text with CR LF line breaks under the caption.
    virtual void ShowText(const std::string& caption, const std::string& text) = 0;
    // False when cancelled; otherwise the chosen path in the file system's encoding.
    [[nodiscard]] virtual bool AskSaveAsPath(const SaveAsRequest& request, std::string& path) = 0;
    // False when no folder was chosen.
    [[nodiscard]] virtual bool ChooseFolder(const std::string& title, std::string& folder) = 0;
    // Opens a file or address with the program the system associates with it.
    virtual void ShellOpen(const std::string& target) = 0;
};

}  // namespace kavus
