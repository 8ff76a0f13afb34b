#pragma once

#include <QString>
#include <string>

namespace kavus {

class Prompts;

// Opens one page of the user guide ("viewer.html#edit"), for F1. On Windows
// it is the topic inside the help file beside the program, shown by the
// system's help viewer; where that viewer cannot show it, and elsewhere, the
// page of the HTML guide. A help file or
// guide that is missing, or a desktop without a program for it, is told as
// the help command tells it.
void OpenHelpPage(Prompts& prompts, const std::string& programPath, const QString& page);

// What is opened for the page: the help viewer's argument
// ("C:\...\kavus.chm::/viewer.html#edit") for the help file, else the
// page's file address (on Windows its file, which the shell opens without
// the place on it). Empty when the help file or the page is not there.
QString HelpPageTarget(const std::string& programPath, const QString& page, bool helpFile);
// The same, in the form that this computer shows the guide in.
QString HelpPageTarget(const std::string& programPath, const QString& page);

}  // namespace kavus
