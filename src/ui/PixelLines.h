#pragma once

// Lines as the raster drawing model of our window dressing knows them: one
// pixel wide, covering the first point and not the second. QPainter's own
// lines include the end point, so the frame and the caption buttons draw
// through this instead.

#include <QColor>
#include <QPoint>

class QPainter;

namespace kavus {

void DrawLineExcludingEnd(QPainter& painter, QPoint from, QPoint to, const QColor& color);

}  // namespace kavus
