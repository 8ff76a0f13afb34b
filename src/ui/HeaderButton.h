#pragma once

#include <QAbstractButton>

class QPainter;

namespace kavus {

// A caption button of the skinned window: a cross (close) or a bar
// (minimise) in a one-pixel raised frame that sinks while pressed.
class CHeaderButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit CHeaderButton(bool isClose, QWidget* parent = nullptr);

    bool IsClose() const { return isClose_; }

    // The glyph and the frame of a button of that size; no face.
    static void DrawGlyphAndFrame(QPainter& painter, int width, int height, bool isClose, bool pressed);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const bool isClose_;
};

}  // namespace kavus
