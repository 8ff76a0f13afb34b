#pragma once

#include <QImage>
#include <string>

#include "pictures/Picture.h"

class QWidget;

namespace kavus {

// The whole picture as an image, white behind it.
QImage RenderPicture(const Picture& picture);

// Writes the picture to path: SVG when the name ends in ".svg", else PNG.
// False when the file could not be written.
[[nodiscard]] bool SavePictureFile(const Picture& picture, const QString& path);

// Asks where to save the picture and saves it; says so when that fails.
void SavePictureAs(QWidget* parent, const Picture& picture, const QString& suggestedName);

}  // namespace kavus
