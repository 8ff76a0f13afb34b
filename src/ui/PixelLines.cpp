#include "ui/PixelLines.h"

#include <QPainter>
#include <cstdlib>

namespace kavus {

void DrawLineExcludingEnd(QPainter& painter, QPoint from, QPoint to, const QColor& color) {
    // Bresenham; every line of ours is horizontal, vertical or diagonal, for
    // which all raster rules agree on the pixels.
    const int dx = std::abs(to.x() - from.x());
    const int dy = std::abs(to.y() - from.y());
    const int sx = from.x() < to.x() ? 1 : -1;
    const int sy = from.y() < to.y() ? 1 : -1;
    int x = from.x();
    int y = from.y();
    int error = dx - dy;
    const int steps = dx > dy ? dx : dy;
    for (int i = 0; i < steps; ++i) {
        painter.fillRect(x, y, 1, 1, color);
        const int twice = 2 * error;
        if (twice > -dy) {
            error -= dy;
            x += sx;
        }
        if (twice < dx) {
            error += dx;
            y += sy;
        }
    }
}

}  // namespace kavus
