#pragma once

#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QRegion>

class QPainter;

namespace kavus {

// The product colour of the frame bands and the panel's title strip, and the
// outer border.
inline const QColor kFrameColor{170, 0, 102};
inline const QColor kEdgeColor{221, 216, 206};

// A borderless window that draws its own frame: a coloured band at the top
// and at the bottom, a two-colour border with bevelled bottom corners, the
// window cut to that shape, and dragging by any point of its surface.
class CRGBDialog : public QDialog {
    Q_OBJECT
public:
    explicit CRGBDialog(QWidget* parent = nullptr);

    int HeaderHeight() const { return headerHeight_; }
    void SetHeaderHeight(int height);

    // The visible pixels of a window of that size.
    static QRegion WindowShape(int width, int height);
    // The whole decoration of a window of that size.
    static void PaintFrame(QPainter& painter, int width, int height, int headerHeight);
    static void DrawBottomCorners(QPainter& painter, int a, int b, int c, bool inner, const QColor& color);

protected:
    void PaintFrame(QPainter& painter);
    void ApplyWindowShape();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int headerHeight_ = 0;
    // Only where the window system cannot move the window for us.
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace kavus
