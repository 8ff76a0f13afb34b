#pragma once

#include <QWidget>
#include <memory>

#include "pictures/Picture.h"

class QPainter;

namespace kavus {

// Paints what of the picture lies in `visible` (picture coordinates), the
// picture's point (0, top) at the painter's origin. Bands outside it are not
// looked at, so a picture of thousands of lanes paints as fast as a screenful.
void PaintPicture(QPainter& painter, const Picture& picture, double top, const QRectF& visible);

// A stretch [top, bottom) of a picture, with the tool tips of its bars.
class CPictureView final : public QWidget {
    Q_OBJECT
public:
    explicit CPictureView(QWidget* parent = nullptr);

    void SetPicture(std::shared_ptr<const Picture> picture, double top, double bottom);
    const Picture* GetPicture() const { return picture_.get(); }
    double Top() const { return top_; }

    QSize sizeHint() const override;

    // The tip under a point of the widget; empty when none.
    QString TipAt(const QPoint& pos) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::shared_ptr<const Picture> picture_;
    double top_ = 0;
    double bottom_ = 0;
};

}  // namespace kavus
