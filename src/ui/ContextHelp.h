#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kavus {

// F1 in any window opens the page of the user guide that tells about that
// window. Each window names its page ("panel.html", or with a place on it,
// "panel.html#settings"); a window without a page of its own, such as a
// message box or a file dialog, takes the page of the window that opened it.

// The page of the guide for this window and whatever it opens.
void SetHelpTopic(QWidget* window, const char* page);
// The page that F1 opens from this widget: its own window's, else that of
// the nearest window above it that has one, else the guide's start page.
QString HelpTopicOf(const QWidget* widget);

// Makes F1 open the page of the window that has the keyboard, through
// `open`, for the whole application; a later call replaces the opener, and
// an empty one switches the key off again.
void InstallContextHelp(std::function<void(const QString& page)> open);

}  // namespace kavus
