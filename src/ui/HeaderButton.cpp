#include "ui/HeaderButton.h"

#include <QPainter>
#include <algorithm>

#include "ui/PixelLines.h"

namespace kavus {

CHeaderButton::CHeaderButton(bool isClose, QWidget* parent) : QAbstractButton(parent), isClose_(isClose) {
    // The glyph shows no focus, so the buttons do not take it.
    setFocusPolicy(Qt::NoFocus);
    // The glyph is drawn on the light face of an ordinary button, which keeps
    // the black readable on the coloured band behind it.
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

QSize CHeaderButton::sizeHint() const { return QSize(16, 16); }

void CHeaderButton::DrawGlyphAndFrame(QPainter& p, int w, int h, bool isClose, bool pressed) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);

    // The glyph always has an odd size, so that the cross has a middle pixel.
    int s = std::min(w, h) - 6;
    if (s % 2 == 0) s -= 1;
    const int x0 = static_cast<int>((w - s) * 0.5);
    const int y0 = static_cast<int>((h - s) * 0.5);
    const int x1 = x0 + s;
    const int y1 = y0 + s;

    if (isClose) {
        // Three pixels thick: each diagonal with one line beside it on either side.
        DrawLineExcludingEnd(p, {x0 - 1, y0 - 1}, {x1, y1}, black);
        DrawLineExcludingEnd(p, {x0, y0 - 1}, {x1, y1 - 1}, black);
        DrawLineExcludingEnd(p, {x0 - 1, y0}, {x1 - 1, y1}, black);
        DrawLineExcludingEnd(p, {x0 - 1, y1 - 1}, {x1, y0 - 2}, black);
        DrawLineExcludingEnd(p, {x0, y1 - 1}, {x1, y0 - 1}, black);
        DrawLineExcludingEnd(p, {x0 - 1, y1 - 2}, {x1 - 1, y0 - 2}, black);
    } else if (s + 1 > 0) {
        p.fillRect(x0 - 1, y1 - 3, s + 1, 3, black);
    }

    // A raised edge, sunken while pressed; the corners top right and bottom
    // left belong to the dark side of a raised edge, as with every 3-D frame.
    const QColor& topLeft = pressed ? black : white;
    const QColor& bottomRight = pressed ? white : black;
    p.fillRect(0, 0, w - 1, 1, topLeft);
    p.fillRect(0, 0, 1, h - 1, topLeft);
    p.fillRect(w - 1, 0, 1, h, bottomRight);
    p.fillRect(0, h - 1, w, 1, bottomRight);
    p.restore();
}

void CHeaderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawGlyphAndFrame(painter, width(), height(), isClose_, isDown());
}

}  // namespace kavus
