#pragma once

#include <QSize>
#include <memory>
#include <string>

#include "panel/AppSettings.h"

class QWidget;

namespace kavus {

// The size of a picture window in a section of its own of the application's
// settings (beside the panel's section, which stays as it is).
std::unique_ptr<SettingsStore> MakeWindowSizeStore(std::string section);

// The stored size when the store holds one the window can take, else the
// given one; a null store gives the given size. Either is cut to the room
// that the window's screen has for it (WindowSizeRoom).
void RestoreWindowSize(QWidget& window, SettingsStore* store, QSize initial);
QSize WindowSizeRoom(const QWidget& window);
void SaveWindowSize(const QWidget& window, SettingsStore* store);

}  // namespace kavus
