#pragma once

#include <QImage>
#include <functional>
#include <string>

#include "pictures/Picture.h"

class QBoxLayout;
class QPushButton;
class QWidget;

namespace kavus {

// The whole picture as an image, white behind it.
QImage RenderPicture(const Picture& picture);

// Writes the picture to path: SVG when the name ends in ".svg", else PNG.
// False when the file could not be written.
[[nodiscard]] bool SavePictureFile(const Picture& picture, const QString& path);

// Asks where to save the picture and saves it; says so when that fails.
void SavePictureAs(QWidget* parent, const Picture& picture, const QString& suggestedName);

class CPicturePane;

// The row under a picture window's pane, added to column: "Сохранить
// рисунок..." on the left saves what the pane shows, under the name that
// suggestedName gives at that moment; "Закрыть" on the right is returned for
// the window to connect.
QPushButton* AddPictureButtonRow(QWidget* window, QBoxLayout* column, CPicturePane* pane,
                                 std::function<QString()> suggestedName);

}  // namespace kavus
