#pragma once

#include <string>
#include <string_view>

#include "platform/Prompts.h"

class QWidget;
class QString;

namespace kavus {

// Message boxes with the application's name as caption, the long-text window,
// the save-as dialog, the folder chooser and the desktop's "open".
class QtPrompts : public Prompts {
public:
    explicit QtPrompts(QWidget* owner = nullptr) : owner_(owner) {}
    MessageAnswer ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) override;
    // The CTextMessageDlg of the reports (defined beside that dialog).
    void ShowText(const std::string& caption, const std::string& text) override;
    [[nodiscard]] bool AskSaveAsPath(const SaveAsRequest& request, std::string& path) override;
    // folder: where to start, and the folder chosen, in Windows-1251 (it is
    // the folder text of the settings dialog).
    [[nodiscard]] bool ChooseFolder(const std::string& title, std::string& folder) override;
    // A file that is missing, or that the desktop has no program for, is
    // told in a message box with its path, as is an address not opened.
    void ShellOpen(const std::string& target) override;

private:
    QWidget* owner_;
};

// QString <-> Windows-1251 at the UI edge.
QString FromCp1251(std::string_view text);
std::string ToCp1251(const QString& text);

// A path as the program holds it <-> Qt's: Windows-1251 on Windows, whatever
// the ANSI code page (QFile's 8-bit names are in that code page); the file
// system's encoding on POSIX.
QString NativePathToQString(const std::string& path);
std::string QStringToNativePath(const QString& path);

// The caption of the application's message boxes.
QString ApplicationTitle();

// Russian texts for Qt's own buttons and dialogs; false when the translation
// is not installed on this machine (Qt's English texts then stay).
[[nodiscard]] bool InstallQtTranslations();

// The messages of a file that the desktop could not open (Windows-1251; the
// path in the file system's encoding).
std::string NoProgramText(const std::string& path);
std::string FileNotFoundText(const std::string& path);

// Russian for Qt's own texts and for every date, month and day name the
// windows show (calendars, the save dialog), whatever the system's locale.
// False when the translation of Qt's texts is not installed.
[[nodiscard]] bool UseRussianEverywhere();

// "text|pattern|...||" (patterns separated by ';') as Qt's "text (patterns);;..." filter.
QString QtFilterFromBarNotation(const QString& barFilter);

}  // namespace kavus
