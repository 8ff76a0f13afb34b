/*
 * Paints a frameless dialog's decoration by hand and cuts the window to the same outline. A resize
 * rebuilds the mask and asks for a repaint; a paint draws bands, inner border and outer edge in
 * that order. The staircase in the mask and the steps drawn in the corners describe one shape
 * twice, so they have to change together. Dragging is left to the window system when it accepts,
 * and otherwise runs on the press, move and release events.
 */
#include "ui/RGBDialog.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWindow>

#include "ui/PixelLines.h"

namespace kavus {

CRGBDialog::CRGBDialog(QWidget* parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint) {}

void CRGBDialog::SetHeaderHeight(int height) {
    headerHeight_ = height;
    update();
}

QRegion CRGBDialog::WindowShape(int width, int height) {
    const int w = width;
    const int h = height;
    // The rows below the straight part, each with its inset from both sides.
    struct Row {
        int fromBottom;
        int inset;
    };
    static constexpr Row kStaircase[] = {{8, 1}, {7, 1}, {6, 2}, {5, 2}, {4, 3}, {3, 4}, {2, 6}, {1, 8}};
    // With h = 100 the full-width part covers rows 0 to 91 and the staircase adds rows 92 to 99.
    QRegion shape(0, 0, w, h - 8);
    for (const Row& row : kStaircase) {
        const int y = h - row.fromBottom;
        const int rowWidth = w - 2 * row.inset;
        if (y >= 0 && rowWidth > 0) shape += QRegion(row.inset, y, rowWidth, 1);
    }
    return shape;
}

// a and b are the left and right border columns, c the row just below the corner. With a = 0 and c
// = 100 the outer steps start at x = 1 on rows 92 and 93, x = 2 on rows 94 and 95, and so on: the
// first visible pixels of those mask rows.
void CRGBDialog::DrawBottomCorners(QPainter& p, int a, int b, int c, bool inner, const QColor& color) {
    // The inner steps run 8 rows further down, so that they reach into the bottom band.
    const int f = inner ? 8 : 0;
    auto line = [&](int x1, int y1, int x2, int y2) { DrawLineExcludingEnd(p, {x1, y1}, {x2, y2}, color); };
    line(a + 1, c - 8, a + 1, c - 6 + f);
    line(b - 1, c - 8, b - 1, c - 6 + f);
    line(a + 2, c - 6, a + 2, c - 4 + f);
    line(b - 2, c - 6, b - 2, c - 4 + f);
    line(a + 3, c - 4, a + 3, c - 3 + f);
    line(b - 3, c - 4, b - 3, c - 3 + f);
    line(a + 4, c - 3, a + 6, c - 3);
    line(b - 4, c - 3, b - 6, c - 3);
    if (inner) {
        line(a + 4, c - 2, a + 6, c - 2);
        line(b - 4, c - 2, b - 6, c - 2);
    }
    line(a + 6, c - 2, a + 8, c - 2);
    line(b - 6, c - 2, b - 8, c - 2);
}

void CRGBDialog::PaintFrame(QPainter& p, int w, int h, int headerHeight) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(0, h - 10, w, 10, kFrameColor);
    if (headerHeight > 0) p.fillRect(0, 0, w, headerHeight, kFrameColor);

    DrawLineExcludingEnd(p, {1, 0}, {1, h}, kFrameColor);
    DrawLineExcludingEnd(p, {w - 2, 0}, {w - 2, h}, kFrameColor);
    DrawBottomCorners(p, 1, w - 2, h - 9, true, kFrameColor);

    // The edge comes last because the fills above also cover the outermost pixels.
    DrawLineExcludingEnd(p, {0, 0}, {0, h}, kEdgeColor);
    DrawLineExcludingEnd(p, {w - 1, 0}, {w - 1, h}, kEdgeColor);
    DrawLineExcludingEnd(p, {0, 0}, {w, 0}, kEdgeColor);
    DrawLineExcludingEnd(p, {0, h - 1}, {w, h - 1}, kEdgeColor);
    DrawBottomCorners(p, 0, w - 1, h, false, kEdgeColor);
    p.restore();
}

void CRGBDialog::PaintFrame(QPainter& painter) { PaintFrame(painter, width(), height(), headerHeight_); }

void CRGBDialog::ApplyWindowShape() { setMask(WindowShape(width(), height())); }

void CRGBDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintFrame(painter);
}

void CRGBDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ApplyWindowShape();
    update();
}

void CRGBDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Pressing the surface moves the window as its title bar would.
        QWindow* window = windowHandle();
        if (window != nullptr && window->startSystemMove()) {
            event->accept();
            return;
        }
        dragging_ = true;
        // Measured from the frame's corner, which is what move() places: pressed at (130, 60) in a
        // window at (100, 50), the offset is (30, 10).
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CRGBDialog::mouseMoveEvent(QMouseEvent* event) {
    // The button is checked as well, so a release that never arrived does not leave the window
    // following the pointer.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CRGBDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
    QDialog::mouseReleaseEvent(event);
}

}  // namespace kavus
